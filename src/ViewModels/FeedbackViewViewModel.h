#pragma once

#include "Mvvm/AsyncCommand.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <QCoroTask>

#include <chrono>

namespace Pelmo::ViewModels {

// The feedback page, opened by the button under the menu; it needs no sign-in. The form's
// title, text and category live in the page's controls only: a submitted feedback goes
// nowhere, as the service offers no call for it.
class FeedbackViewViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList FeedbackTypes READ feedbackTypes CONSTANT)
    Q_PROPERTY(Pelmo::Mvvm::AsyncCommand* Submit READ submit CONSTANT)
    Q_PROPERTY(bool IsLoading READ isLoading NOTIFY IsLoadingChanged)
    Q_PROPERTY(QObject* ToastManager READ toastManager WRITE setToastManager NOTIFY ToastManagerChanged)

public:
    static constexpr std::chrono::milliseconds kSubmitDelay{1000};

    explicit FeedbackViewViewModel(QObject* parent = nullptr);
    // `submitDelay` replaces the one-second wait (tests shorten it).
    explicit FeedbackViewViewModel(std::chrono::milliseconds submitDelay, QObject* parent = nullptr);

    QStringList feedbackTypes() const { return feedbackTypes_; }
    Mvvm::AsyncCommand* submit() const { return submit_; }
    bool isLoading() const { return false; }
    QObject* toastManager() const { return toastManager_.data(); }
    void setToastManager(QObject* manager);

    QCoro::Task<> SubmitFeedback();

    // The page's activation; the view model has nothing to load.
    Q_INVOKABLE void activate() {}
    Q_INVOKABLE void deactivate() {}

signals:
    void IsLoadingChanged();
    void ToastManagerChanged();

private:
    std::chrono::milliseconds submitDelay_;
    QStringList feedbackTypes_;
    Mvvm::AsyncCommand* submit_;
    QPointer<QObject> toastManager_;
};

} // namespace Pelmo::ViewModels
