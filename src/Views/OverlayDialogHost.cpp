/*
 * Runs modal dialogs one after another from a queue whose front is the open dialog. show() appends
 * a record and suspends on that record's completion; present() wires up the front view model, and
 * finishCurrent() is where an open dialog ends, whether by request, dismissal or destruction. The
 * properties read the front record, so currentChanged follows each change of it.
 */
#include "Views/OverlayDialogHost.h"

#include <QCoroSignal>

#include <spdlog/spdlog.h>

namespace Pelmo::Views {

OverlayDialogHost::OverlayDialogHost(QObject* parent) : QObject(parent) {}

OverlayDialogHost::~OverlayDialogHost() {
    // Everybody still waiting ends without a result; a waiter touches only its own record.
    disconnect(requestClose_);
    disconnect(destroyed_);
    for (const auto& pending : queue_)
        pending->completion->complete(std::nullopt);
}

QCoro::Task<std::optional<QVariant>> OverlayDialogHost::show(QString title, QObject* viewModel,
                                                             Mvvm::DialogOptions options) {
    auto pending = std::make_shared<Pending>();
    // The waiter keeps its own completion: the host may be gone when it resumes.
    const std::shared_ptr<DialogCompletion> completion = pending->completion;
    pending->title = std::move(title);
    pending->viewModel = viewModel;
    pending->options = options;
    queue_.push_back(pending);
    // A longer queue means another dialog is open, and finishCurrent() will present this one in
    // its turn.
    if (queue_.size() == 1)
        present();
    // With a null view model present() has already completed the record, and waiting for a signal
    // that has passed would never end.
    if (!completion->isDone())
        co_await qCoro(completion.get(), &DialogCompletion::completed);
    co_return completion->result();
}

QString OverlayDialogHost::title() const {
    return queue_.empty() ? QString() : queue_.front()->title;
}

QObject* OverlayDialogHost::viewModel() const {
    return queue_.empty() ? nullptr : queue_.front()->viewModel.data();
}

bool OverlayDialogHost::showCloseButton() const {
    return !queue_.empty() && queue_.front()->options.showCloseButton;
}

bool OverlayDialogHost::closeOnClickOutside() const {
    return !queue_.empty() && queue_.front()->options.closeOnClickOutside;
}

void OverlayDialogHost::dismiss(bool clickOutside) {
    if (queue_.empty())
        return;
    const Mvvm::DialogOptions& options = queue_.front()->options;
    if (clickOutside ? !options.closeOnClickOutside : !options.showCloseButton)
        return;
    finishCurrent(std::nullopt);
}

void OverlayDialogHost::onRequestClose(QObject*, const QVariant& result) {
    // A view model's Close() asks with no value: the dialog ends without a result.
    finishCurrent(result.isValid() ? std::optional<QVariant>(result) : std::nullopt);
}

void OverlayDialogHost::present() {
    // The previous model's connections go first, or its late signal would end the dialog that
    // follows it.
    disconnect(requestClose_);
    disconnect(destroyed_);
    if (!queue_.empty()) {
        QObject* model = queue_.front()->viewModel.data();
        // The model may have been destroyed while its dialog waited. finishCurrent() calls
        // present() again, so a run of such records is skipped until a live one or an empty queue.
        if (!model) {
            finishCurrent(std::nullopt);
            return;
        }
        // The model is a plain QObject, so the signal is looked up by its normalized signature, in
        // which const QVariant& reads QVariant.
        if (model->metaObject()->indexOfSignal("RequestClose(QObject*,QVariant)") >= 0)
            requestClose_ = connect(model, SIGNAL(RequestClose(QObject*, QVariant)), this,
                                    SLOT(onRequestClose(QObject*, QVariant)));
        else
            spdlog::warn("{} cannot close its dialog", model->metaObject()->className());
        destroyed_ = connect(model, &QObject::destroyed, this, [this] { finishCurrent(std::nullopt); });
    }
    emit currentChanged();
}

void OverlayDialogHost::finishCurrent(std::optional<QVariant> result) {
    if (queue_.empty())
        return;
    // This copy keeps the record alive after the pop.
    const std::shared_ptr<Pending> current = queue_.front();
    queue_.pop_front();
    present();
    // Completed last, when the next dialog is already in place: the waiter's code may run from
    // here and even destroy the host, so no member is touched afterwards.
    current->completion->complete(std::move(result));
}

} // namespace Pelmo::Views
