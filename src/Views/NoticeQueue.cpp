/*
 * Keeps notices in two queues, those on screen and those waiting, and moves them from the second
 * to the first as room appears. Enqueuing, closing and a changed limit all go through
 * showWaiting(), the one place where a notice gets its timer. That timer ends in close(), which
 * makes room and so brings in the next notice.
 */
#include "Views/NoticeQueue.h"

#include <QVariantMap>

#include <algorithm>

namespace Pelmo::Views {

namespace {

QString kindName(Mvvm::NoticeKind kind) {
    switch (kind) {
    case Mvvm::NoticeKind::Success:
        return QStringLiteral("Success");
    case Mvvm::NoticeKind::Warning:
        return QStringLiteral("Warning");
    case Mvvm::NoticeKind::Error:
        return QStringLiteral("Error");
    case Mvvm::NoticeKind::Information:
        break;
    }
    // Information leaves the switch and lands here, as would a value outside the enumerators.
    return QStringLiteral("Information");
}

} // namespace

NoticeQueue::NoticeQueue(QObject* parent) : QObject(parent) {}

NoticeQueue::~NoticeQueue() = default;

QVariantList NoticeQueue::items() const {
    QVariantList list;
    for (const Entry& entry : shown_) {
        list.append(QVariantMap{{QStringLiteral("id"), entry.id},
                                {QStringLiteral("text"), entry.notice.text},
                                {QStringLiteral("kind"), kindName(entry.notice.kind)},
                                {QStringLiteral("styleClass"), entry.notice.styleClass},
                                {QStringLiteral("showIcon"), entry.notice.showIcon},
                                {QStringLiteral("showClose"), entry.notice.showClose}});
    }
    return list;
}

void NoticeQueue::setMaxItems(int value) {
    // Zero or less becomes 1, since with no room at all nothing would ever leave the waiting
    // queue.
    value = std::max(1, value);
    if (value == maxItems_)
        return;
    maxItems_ = value;
    emit maxItemsChanged();
    // A lower limit closes nothing: with three shown and a new limit of 1, the next waiting notice
    // appears only after all three have gone.
    showWaiting();
    emit itemsChanged();
}

void NoticeQueue::enqueue(const Mvvm::Notice& notice) {
    waiting_.push_back(Entry{nextId_++, notice, nullptr});
    showWaiting();
    emit itemsChanged();
}

void NoticeQueue::close(int id) {
    const auto found =
        std::find_if(shown_.begin(), shown_.end(), [id](const Entry& e) { return e.id == id; });
    if (found == shown_.end())
        return;
    // The timer may be the one whose timeout is running this call.
    found->timer.release()->deleteLater();
    shown_.erase(found);
    showWaiting();
    emit itemsChanged();
}

void NoticeQueue::showWaiting() {
    while (!waiting_.empty() && static_cast<int>(shown_.size()) < maxItems_) {
        Entry entry = std::move(waiting_.front());
        waiting_.pop_front();
        entry.timer = std::make_unique<QTimer>();
        entry.timer->setSingleShot(true);
        // The duration counts from here, so time spent waiting is not taken from it.
        entry.timer->setInterval(entry.notice.effectiveDuration());
        const int id = entry.id;
        // The timer holds the id, not the entry, which is moved just below and may shift again as
        // others close.
        connect(entry.timer.get(), &QTimer::timeout, this, [this, id] { close(id); });
        entry.timer->start();
        shown_.push_back(std::move(entry));
    }
}

} // namespace Pelmo::Views
