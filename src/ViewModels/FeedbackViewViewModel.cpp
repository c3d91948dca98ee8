/*
 * Backs the feedback form with a fixed list of categories and a submit command whose work is a
 * timed wait. The command runs SubmitFeedback, which touches no member after its suspension.
 */
#include "ViewModels/FeedbackViewViewModel.h"

#include <QCoroTimer>

namespace Pelmo::ViewModels {

FeedbackViewViewModel::FeedbackViewViewModel(QObject* parent) : FeedbackViewViewModel(kSubmitDelay, parent) {}

// The first category is the prompt to choose one, so index 0 is not a real category. The command
// is a child of the page and is deleted with it.
FeedbackViewViewModel::FeedbackViewViewModel(std::chrono::milliseconds submitDelay, QObject* parent)
    : QObject(parent),
      submitDelay_(submitDelay), feedbackTypes_{QStringLiteral("请选择"),   QStringLiteral("打印问题"),
                                                QStringLiteral("设备故障"), QStringLiteral("计费问题"),
                                                QStringLiteral("功能建议"), QStringLiteral("其他")},
      submit_(new Mvvm::AsyncCommand([this](const QVariant&) { return SubmitFeedback(); }, this)) {
    submit_->setObjectName(QStringLiteral("Submit"));
}

void FeedbackViewViewModel::setToastManager(QObject* manager) {
    if (toastManager_ == manager)
        return;
    toastManager_ = manager;
    emit ToastManagerChanged();
}

QCoro::Task<> FeedbackViewViewModel::SubmitFeedback() {
    // The delay is copied first: the page may be replaced while the wait runs.
    const auto delay = submitDelay_;
    co_await QCoro::sleepFor(delay);
}

} // namespace Pelmo::ViewModels
