/*
 * Limits how many of one printer's notices the window holds, using the lifetime of each notice as
 * the signal. offer takes a place under the mutex and posts the notice to the UI thread. When the
 * last copy of that notice is destroyed, its deleter posts released, which frees the place and, if
 * texts were counted meanwhile, takes it again for the merged notice.
 */
#include "PrinterLinks/PrinterTextNotices.h"

#include "Common/LogText.h"
#include "Mvvm/PostToUi.h"

#include <QCoreApplication>

#include <spdlog/spdlog.h>

#include <utility>

namespace Pelmo::PrinterLinks {

std::shared_ptr<PrinterTextNotices> PrinterTextNotices::create(std::string host, Show show) {
    return std::shared_ptr<PrinterTextNotices>(new PrinterTextNotices(std::move(host), std::move(show)));
}

PrinterTextNotices::PrinterTextNotices(std::string host, Show show)
    : host_(std::move(host)), show_(std::move(show)) {}

QString PrinterTextNotices::mergedText(std::int64_t count) {
    return QStringLiteral("还有%1条消息").arg(count);
}

void PrinterTextNotices::offer(const QString& text) {
    {
        std::lock_guard lock(mutex_);
        if (withWindow_ >= kMaxWaiting) {
            ++merged_;
            return;
        }
        ++withWindow_;
    }
    // Built and posted after the lock is dropped; the place is already counted, so parallel offers
    // cannot exceed the limit.
    postShow(noticeOf(text));
}

// The place taken for the notice is given back when its last copy goes, wherever that is.
Mvvm::Notice PrinterTextNotices::noticeOf(const QString& text) {
    // Weak, so a notice still held by the window does not keep this object alive.
    auto release = [weak = weak_from_this()](void*) noexcept {
        try {
            Mvvm::postToUi(QCoreApplication::instance(), [weak] {
                if (const auto self = weak.lock())
                    self->released();
            });
        } catch (...) {
            // Posting failed (the application is going): nobody is left to show anything.
        }
    };
    // A shared_ptr given a deleter runs it even for a null pointer, so whileHeld needs no object.
    return Mvvm::Notice{.text = text,
                        .kind = Mvvm::NoticeKind::Information,
                        .whileHeld = std::shared_ptr<void>(nullptr, std::move(release))};
}

void PrinterTextNotices::postShow(Mvvm::Notice notice) {
    Mvvm::postToUi(QCoreApplication::instance(),
                   [self = shared_from_this(), notice = std::move(notice)] { self->show_(notice); });
}

void PrinterTextNotices::released() {
    std::int64_t count = 0;
    {
        std::lock_guard lock(mutex_);
        --withWindow_;
        if (merged_ == 0)
            return;
        // With 3 places taken and 5 texts merged, the places go to 2 and back to 3 under one lock,
        // so no offer can slip in between.
        count = std::exchange(merged_, 0);
        ++withWindow_;
    }
    spdlog::info("{} more messages of printer {} were shown as one notification", count,
                 pelmo::logtext::escapeControls(host_));
    show_(noticeOf(mergedText(count)));
}

} // namespace Pelmo::PrinterLinks
