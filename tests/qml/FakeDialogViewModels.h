/*
 * Two objects that QML can create to load the dialog layouts with no services behind them. A
 * layout writes a property, the generated setter stores it and emits its change signal when the
 * value differs, and for the input fields that signal makes the OK command evaluate its condition
 * again. Running a command leads back into the object, which raises a counter and announces it, so
 * a QML test can read what happened as ordinary properties.
 */
#pragma once

#include "Mvvm/Command.h"

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace PelmoTest {

// The members of the sign-in dialog's view model that its layout binds. OK can run, as in the
// real one, only with an account of more than 8 characters and a password; the commands
// record their runs, and the WeChat command disables itself as the real one does.
class FakeSignInViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString Account MEMBER account_ NOTIFY AccountChanged)
    Q_PROPERTY(QString Password MEMBER password_ NOTIFY PasswordChanged)
    Q_PROPERTY(bool IsChecked MEMBER isChecked_ NOTIFY IsCheckedChanged)
    Q_PROPERTY(bool EnableWechatLogin MEMBER enableWechatLogin_ NOTIFY EnableWechatLoginChanged)
    Q_PROPERTY(bool IsLoading MEMBER isLoading_ NOTIFY IsLoadingChanged)
    Q_PROPERTY(bool ShowCompanyListBox MEMBER showCompanyListBox_ NOTIFY ShowCompanyListBoxChanged)
    Q_PROPERTY(QStringList Items MEMBER items_ NOTIFY ItemsChanged)
    Q_PROPERTY(QString SelectedCompanyName MEMBER selectedCompanyName_ NOTIFY SelectedCompanyNameChanged)
    Q_PROPERTY(QObject* ToastManager MEMBER toastManager_ NOTIFY ToastManagerChanged)
    Q_PROPERTY(QObject* NotificationManager MEMBER notificationManager_ NOTIFY NotificationManagerChanged)
    Q_PROPERTY(Pelmo::Mvvm::Command* OK MEMBER ok_ CONSTANT)
    Q_PROPERTY(Pelmo::Mvvm::Command* ConfirmLogin MEMBER confirmLogin_ CONSTANT)
    Q_PROPERTY(Pelmo::Mvvm::Command* OpenWechatLoginPage MEMBER openWechatLoginPage_ CONSTANT)
    Q_PROPERTY(int okRuns MEMBER okRuns_ NOTIFY runsChanged)
    Q_PROPERTY(int confirmRuns MEMBER confirmRuns_ NOTIFY runsChanged)
    Q_PROPERTY(int wechatRuns MEMBER wechatRuns_ NOTIFY runsChanged)
    Q_PROPERTY(int activations MEMBER activations_ NOTIFY runsChanged)
    Q_PROPERTY(int deactivations MEMBER deactivations_ NOTIFY runsChanged)

public:
    // The commands are children of this object and are freed with it, so the captured this stays
    // valid for their lifetime. An account of 8 characters keeps OK disabled and one of 9 enables
    // it once the password has at least one character. IsChecked and IsLoading play no part in
    // that condition.
    explicit FakeSignInViewModel(QObject* parent = nullptr)
        : QObject(parent),
          ok_(new Pelmo::Mvvm::Command([this](const QVariant&) { count(okRuns_); },
                                       [this] { return account_.size() > 8 && !password_.isEmpty(); }, this)),
          confirmLogin_(new Pelmo::Mvvm::Command([this](const QVariant&) { count(confirmRuns_); }, {}, this)),
          openWechatLoginPage_(new Pelmo::Mvvm::Command(
              [this](const QVariant&) {
                  // Assigning the member directly emits nothing, so the change is announced by
                  // hand. It comes before the count, so a handler of runsChanged already sees the
                  // flag as false. The command has no condition of its own; nothing here sets the
                  // flag back, so a test that needs it again writes the property.
                  enableWechatLogin_ = false;
                  emit EnableWechatLoginChanged();
                  count(wechatRuns_);
              },
              {}, this)) {
        // The condition reads plain members that the command cannot observe. Without these two
        // connections OK would keep the state it had before the user typed.
        connect(this, &FakeSignInViewModel::AccountChanged, ok_, &Pelmo::Mvvm::Command::refreshCanExecute);
        connect(this, &FakeSignInViewModel::PasswordChanged, ok_, &Pelmo::Mvvm::Command::refreshCanExecute);
    }

    // Counted separately, so a test can tell whether each activation was matched by a
    // deactivation.
    Q_INVOKABLE void activate() { count(activations_); }
    Q_INVOKABLE void deactivate() { count(deactivations_); }

signals:
    void AccountChanged();
    void PasswordChanged();
    void IsCheckedChanged();
    void EnableWechatLoginChanged();
    void IsLoadingChanged();
    void ShowCompanyListBoxChanged();
    void ItemsChanged();
    void SelectedCompanyNameChanged();
    void ToastManagerChanged();
    void NotificationManagerChanged();
    // Shared by the five counters: a change to one makes bindings to the others evaluate again
    // too, and the signal alone does not tell which one moved.
    void runsChanged();

private:
    // Takes the counter by reference so that one helper serves them all, and raises it before the
    // signal so that handlers read the new value.
    void count(int& counter) {
        ++counter;
        emit runsChanged();
    }

    QString account_;
    QString password_;
    bool isChecked_ = true;
    bool enableWechatLogin_ = true;
    bool isLoading_ = false;
    bool showCompanyListBox_ = false;
    QStringList items_;
    QString selectedCompanyName_;
    // Null until a test assigns one. The object is only pointed to, not owned, so whoever sets it
    // must keep it alive.
    QObject* toastManager_ = nullptr;
    QObject* notificationManager_ = nullptr;
    // Declared after the account and password, which are therefore constructed before the command
    // whose condition reads them. The properties are CONSTANT, so these pointers must not change
    // after construction.
    Pelmo::Mvvm::Command* ok_;
    Pelmo::Mvvm::Command* confirmLogin_;
    Pelmo::Mvvm::Command* openWechatLoginPage_;
    int okRuns_ = 0;
    int confirmRuns_ = 0;
    int wechatRuns_ = 0;
    int activations_ = 0;
    int deactivations_ = 0;
};

// The change-password dialog's members, OK enabled as in the real one.
class FakeModifyPasswordViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString OldPassword MEMBER oldPassword_ NOTIFY OldPasswordChanged)
    Q_PROPERTY(QString NewPassword MEMBER newPassword_ NOTIFY NewPasswordChanged)
    Q_PROPERTY(bool IsLoading MEMBER isLoading_ NOTIFY IsLoadingChanged)
    Q_PROPERTY(Pelmo::Mvvm::Command* OK MEMBER ok_ CONSTANT)
    Q_PROPERTY(int okRuns MEMBER okRuns_ NOTIFY okRunsChanged)

public:
    // OK needs both passwords to be non-empty and compares nothing else: the same text in both
    // fields still enables it, and so does a single character in each.
    explicit FakeModifyPasswordViewModel(QObject* parent = nullptr)
        : QObject(parent), ok_(new Pelmo::Mvvm::Command(
                               [this](const QVariant&) {
                                   ++okRuns_;
                                   emit okRunsChanged();
                               },
                               [this] { return !oldPassword_.isEmpty() && !newPassword_.isEmpty(); }, this)) {
        // Either field can be the last one filled in, so both must trigger a new evaluation.
        connect(this, &FakeModifyPasswordViewModel::OldPasswordChanged, ok_,
                &Pelmo::Mvvm::Command::refreshCanExecute);
        connect(this, &FakeModifyPasswordViewModel::NewPasswordChanged, ok_,
                &Pelmo::Mvvm::Command::refreshCanExecute);
    }

signals:
    void OldPasswordChanged();
    void NewPasswordChanged();
    void IsLoadingChanged();
    void okRunsChanged();

private:
    QString oldPassword_;
    QString newPassword_;
    // Set only through the property; it does not disable OK by itself.
    bool isLoading_ = false;
    Pelmo::Mvvm::Command* ok_;
    int okRuns_ = 0;
};

} // namespace PelmoTest
