#pragma once

#include "Mvvm/AsyncCommand.h"
#include "Mvvm/Command.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace Pelmo::Mvvm {
class MessageBus;
class SerialTaskQueue;
} // namespace Pelmo::Mvvm
namespace Pelmo::Platform {
class LoginItems;
}
namespace Pelmo::Services {
class UpdateManager;
}

namespace Pelmo::ViewModels {

// The settings page: start at login, held as a login item of the system, and the update
// check. The login item is changed in the background; the settings file follows only a
// change that succeeded, and the check box keeps the user's choice either way.
class SettingsViewViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool AutoStart READ autoStart WRITE setAutoStart NOTIFY AutoStartValueChanged)
    Q_PROPERTY(QString VersionTip READ versionTip NOTIFY VersionTipChanged)
    Q_PROPERTY(Pelmo::Mvvm::Command* AutoStartChangedCommand READ autoStartChangedCommand CONSTANT)
    Q_PROPERTY(Pelmo::Mvvm::AsyncCommand* CheckUpdates READ checkUpdates CONSTANT)
    Q_PROPERTY(Pelmo::Mvvm::AsyncCommand* LoadConfig READ loadConfig CONSTANT)

public:
    static constexpr const char* kLoginItemName = "汀岚栖禾客户端";

    // Anything left empty takes the application's own: this platform's login items, the
    // process-wide queue of login-item changes, the program's folder, the update manager of
    // the installation, QCoreApplication::exit and the process-wide bus.
    struct Dependencies {
        std::shared_ptr<Platform::LoginItems> loginItems;
        std::shared_ptr<Mvvm::SerialTaskQueue> loginItemQueue;
        std::function<QString()> applicationDirectory;
        std::function<std::unique_ptr<Services::UpdateManager>()> updateManager;
        std::function<void(int)> exit;
        Mvvm::MessageBus* bus = nullptr; // must outlive every queued change
    };

    explicit SettingsViewViewModel(QObject* parent = nullptr);
    explicit SettingsViewViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~SettingsViewViewModel() override;

    bool autoStart() const { return autoStart_; }
    void setAutoStart(bool value);
    QString versionTip() const { return versionTip_; }
    Mvvm::Command* autoStartChangedCommand() const { return autoStartChangedCommand_; }
    Mvvm::AsyncCommand* checkUpdates() const { return checkUpdates_; }
    Mvvm::AsyncCommand* loadConfig() const { return loadConfig_; }

    // The page's activation: every showing reloads the saved choice.
    Q_INVOKABLE void Activate();

    QCoro::Task<> LoadSavedConfigAsync();
    void AutoStartChanged(bool enabled);
    void AddToLoginItems();
    void RemoveFromToLoginItems();
    QCoro::Task<> UpdateMyApp();

    QString GetAppBundlePathFromBaseDirectory() const;
    static QString GetAppBundlePathFromBaseDirectory(const QString& directory);
    static QString EscapeAppleScriptString(const QString& text);
    static QString EscapeShellArgument(const QString& text);
    static QString AddLoginItemScript(const QString& bundlePath);
    static QString RemoveLoginItemScript();

signals:
    // Not "AutoStartChanged": that name is the change handler's.
    void AutoStartValueChanged();
    void VersionTipChanged();

private:
    struct LoginItemContext;

    static QCoro::Task<> addLoginItem(LoginItemContext context);
    static QCoro::Task<> removeLoginItem(LoginItemContext context);
    static QCoro::Task<> updateMyApp(QPointer<SettingsViewViewModel> self,
                                     std::unique_ptr<Services::UpdateManager> manager,
                                     std::function<void(int)> exit);
    LoginItemContext loginItemContext() const;
    void setVersionTip(const QString& value);

    std::shared_ptr<Platform::LoginItems> loginItems_;
    std::shared_ptr<Mvvm::SerialTaskQueue> loginItemQueue_;
    std::function<QString()> applicationDirectory_;
    std::function<std::unique_ptr<Services::UpdateManager>()> updateManager_;
    std::function<void(int)> exit_;
    Mvvm::MessageBus* bus_;

    bool autoStart_ = false;
    QString versionTip_;
    Mvvm::Command* autoStartChangedCommand_;
    Mvvm::AsyncCommand* checkUpdates_;
    Mvvm::AsyncCommand* loadConfig_;
};

} // namespace Pelmo::ViewModels
