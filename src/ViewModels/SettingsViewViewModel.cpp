/*
 * Runs three separate jobs of the settings page: loading the saved autostart choice, adding or
 * removing the login item, and updating the application. A login item change becomes a script in a
 * context copied out of the page, then goes through a queue, so it can finish after the page is
 * gone. The autostart choice is saved only after its script ended with exit code 0. The update
 * runs in a static coroutine that reports through the version tip while the page exists and ends
 * the process once the new version has been applied.
 */
#include "ViewModels/SettingsViewViewModel.h"

#include "Logging/LogError.h"
#include "Mvvm/AssignIfChanged.h"
#include "Mvvm/FireAndForget.h"
#include "Mvvm/MessageBus.h"
#include "Mvvm/SerialTaskQueue.h"
#include "Platform/LoginItems/LoginItems.h"
#include "Services/ConfigStoreService.h"
#include "Services/Update/UpdateManager.h"
#include "Services/Update/WebFeedUpdateManager.h"
#include "ViewModels/BusTopics.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <spdlog/spdlog.h>

namespace Pelmo::ViewModels {

namespace {

const QString kAddFailedToast =
    QStringLiteral("抱歉，设置开机启动失败！您可打开 系统设置 -> 通用 -> 登录项与扩展，点击加号选择汀岚栖禾");
const QString kRemoveFailedToast =
    QStringLiteral("抱歉，移除开机启动失败！您可打开 系统设置 -> 通用 -> 登录项与扩展，删除汀岚栖禾");

std::shared_ptr<Mvvm::SerialTaskQueue> processLoginItemQueue() {
    // One queue for every settings page: an add and a remove never overlap, even when the
    // page was replaced between the two clicks.
    static const auto queue = std::make_shared<Mvvm::SerialTaskQueue>("login item");
    return queue;
}

// The status line while the long steps of an update run.
QString stepTip(Services::UpdateStep step, int percent) {
    // `%1` is replaced and the last percent sign stays: 40 while verifying reads `正在校验新版本... 40%`.
    // Starting has no percentage and leaves the switch for the fixed text.
    switch (step) {
    case Services::UpdateStep::Verifying:
        return QStringLiteral("正在校验新版本... %1%").arg(percent);
    case Services::UpdateStep::Unpacking:
        return QStringLiteral("正在安装新版本... %1%").arg(percent);
    case Services::UpdateStep::Starting:
        break;
    }
    return QStringLiteral("正在启动新版本...");
}

// Both scripts open with this deletion by name, so adding twice leaves one entry instead of two.
// The caller must close the tell block with scriptTail.
QString scriptHead() {
    return QStringLiteral("\n") + QString(12, QLatin1Char(' ')) +
           QStringLiteral("tell application \"System Events\"\n") + QString(16, QLatin1Char(' ')) +
           QStringLiteral("delete every login item whose name is \"") +
           SettingsViewViewModel::EscapeAppleScriptString(
               QString::fromUtf8(SettingsViewViewModel::kLoginItemName)) +
           QStringLiteral("\"\n");
}

QString scriptTail() {
    return QString(12, QLatin1Char(' ')) + QStringLiteral("end tell\n") + QString(8, QLatin1Char(' '));
}

} // namespace

// What a queued login item job needs, independent of the page. The shared pointer keeps
// `loginItems` alive until the job ends, but `bus` is a plain pointer, so the bus must outlive the
// queued jobs.
struct SettingsViewViewModel::LoginItemContext {
    std::shared_ptr<Platform::LoginItems> loginItems;
    Mvvm::MessageBus* bus;
    Platform::LoginItemRequest request;
};

SettingsViewViewModel::SettingsViewViewModel(QObject* parent)
    : SettingsViewViewModel(Dependencies{}, parent) {}

// The defaults for the directory, the update manager and the exit are functions, so none of them
// runs until a login item is added or an update starts.
SettingsViewViewModel::SettingsViewViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), loginItems_(dependencies.loginItems ? std::move(dependencies.loginItems)
                                                           : Platform::LoginItems::create()),
      loginItemQueue_(dependencies.loginItemQueue ? std::move(dependencies.loginItemQueue)
                                                  : processLoginItemQueue()),
      applicationDirectory_(dependencies.applicationDirectory
                                ? std::move(dependencies.applicationDirectory)
                                : [] { return QCoreApplication::applicationDirPath(); }),
      updateManager_(dependencies.updateManager
                         ? std::move(dependencies.updateManager)
                         : [] { return Services::WebFeedUpdateManager::createForThisProcess(); }),
      exit_(dependencies.exit ? std::move(dependencies.exit)
                              : [](int code) { QCoreApplication::exit(code); }),
      bus_(dependencies.bus ? dependencies.bus : &Mvvm::MessageBus::current()),
      autoStartChangedCommand_(new Mvvm::Command(
          [this](const QVariant& enabled) { AutoStartChanged(enabled.toBool()); }, {}, this)),
      checkUpdates_(new Mvvm::AsyncCommand([this](const QVariant&) { return UpdateMyApp(); }, this)),
      loadConfig_(new Mvvm::AsyncCommand([this](const QVariant&) { return LoadSavedConfigAsync(); }, this)) {
    // With these names QObject's findChild can tell the commands apart.
    autoStartChangedCommand_->setObjectName(QStringLiteral("AutoStartChangedCommand"));
    checkUpdates_->setObjectName(QStringLiteral("CheckUpdates"));
    loadConfig_->setObjectName(QStringLiteral("LoadConfig"));
}

SettingsViewViewModel::~SettingsViewViewModel() = default;

// Changes the shown value alone; it is AutoStartChanged that starts a script.
void SettingsViewViewModel::setAutoStart(bool value) {
    Mvvm::setAndNotify(autoStart_, value, this, &SettingsViewViewModel::AutoStartValueChanged);
}

void SettingsViewViewModel::setVersionTip(const QString& value) {
    Mvvm::setAndNotify(versionTip_, value, this, &SettingsViewViewModel::VersionTipChanged);
}

void SettingsViewViewModel::Activate() {
    loadConfig_->execute();
}

QCoro::Task<> SettingsViewViewModel::LoadSavedConfigAsync() {
    QPointer self(this);
    const auto config = co_await Services::ConfigStoreService::LoadConfigAsync();
    // The page may have been destroyed during the load, so it is tested before use. Without a
    // stored configuration the shown value stays as it is.
    if (self && config)
        self->setAutoStart(config->AutoStart);
}

void SettingsViewViewModel::AutoStartChanged(bool enabled) {
    spdlog::info("AutoStart changed to: {}", enabled ? "True" : "False");
    if (enabled)
        AddToLoginItems();
    else
        RemoveFromToLoginItems();
}

// Fills in only the name; the callers add the script, and for an addition also the bundle path.
SettingsViewViewModel::LoginItemContext SettingsViewViewModel::loginItemContext() const {
    return {loginItems_, bus_, {QString::fromUtf8(kLoginItemName), {}, {}}};
}

void SettingsViewViewModel::AddToLoginItems() {
    LoginItemContext context = loginItemContext();
    // Path and script are worked out before queueing, so a failure here is reported at once and no
    // job is queued.
    try {
        context.request.bundlePath = GetAppBundlePathFromBaseDirectory();
        context.request.script = AddLoginItemScript(context.request.bundlePath);
    } catch (...) {
        Services::logError("Failed to execute script");
        bus_->send(kAddFailedToast, BusTopics::Toast);
        loginItems_->openSettings();
        return;
    }
    // The context is captured and then passed by value, so the coroutine owns a copy and depends
    // on neither this lambda nor the page.
    loginItemQueue_->enqueue([context] { return addLoginItem(context); });
}

void SettingsViewViewModel::RemoveFromToLoginItems() {
    // Removal goes by the item's name, so no bundle path is needed.
    LoginItemContext context = loginItemContext();
    context.request.script = RemoveLoginItemScript();
    loginItemQueue_->enqueue([context] { return removeLoginItem(context); });
}

QCoro::Task<> SettingsViewViewModel::addLoginItem(LoginItemContext context) {
    try {
        spdlog::info("{}", context.request.script.toStdString());
        const Platform::LoginItemRun run = co_await context.loginItems->add(context.request);
        // A script that did not start, or that ended with a non-zero code below, returns before
        // the save, so the stored choice is unchanged.
        if (!run.started) {
            spdlog::error("Failed start AppleScript");
            co_return;
        }
        if (run.exitCode != 0) {
            spdlog::error("❌ AppleScript 执行失败: {}", run.standardError.toStdString());
            co_return;
        }
        spdlog::info("已成功添加到登录项");
        // The save comes before the toast, so success is announced only when the choice is stored;
        // a save that throws ends in the failure toast.
        co_await Services::ConfigStoreService::SaveAutoStart(true);
        context.bus->send(QStringLiteral("已启用开机启动"), BusTopics::Toast);
        co_return;
    } catch (...) {
        Services::logError("Failed to execute script");
    }
    // Only an exception leads here, because each path through the try block returns.
    context.bus->send(kAddFailedToast, BusTopics::Toast);
    context.loginItems->openSettings();
}

// Follows the same steps as addLoginItem, but success shows no toast and a failure does not open
// the system settings.
QCoro::Task<> SettingsViewViewModel::removeLoginItem(LoginItemContext context) {
    try {
        spdlog::info("{}", context.request.script.toStdString());
        const Platform::LoginItemRun run = co_await context.loginItems->remove(context.request);
        if (!run.started) {
            spdlog::error("Failed start AppleScript when delete");
            co_return;
        }
        if (run.exitCode != 0) {
            spdlog::error("Failed remove login item. 执行失败: {}", run.standardError.toStdString());
            co_return;
        }
        spdlog::info("login item removed");
        co_await Services::ConfigStoreService::SaveAutoStart(false);
        co_return;
    } catch (...) {
        Services::logError("Failed to execute remove script");
    }
    context.bus->send(kRemoveFailedToast, BusTopics::Toast);
}

QString SettingsViewViewModel::GetAppBundlePathFromBaseDirectory() const {
    return GetAppBundlePathFromBaseDirectory(applicationDirectory_());
}

// Climbs to the nearest folder whose name ends in `.app`, in any letter case: from
// `/Applications/X.app/Contents/MacOS` it passes `MacOS` and `Contents` and returns
// `/Applications/X.app`. If no such folder is on the way, the cleaned start directory is the
// result.
QString SettingsViewViewModel::GetAppBundlePathFromBaseDirectory(const QString& directory) {
    // By name only: the folders need not exist, and a link is not followed.
    const QString start = QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
    QString current = start;
    while (true) {
        const QString name = QFileInfo(current).fileName();
        if (name.size() > 3 && name.endsWith(QLatin1String(".app"), Qt::CaseInsensitive))
            return current;
        const QString parent = QFileInfo(current).path();
        // The root is its own parent, which is what ends the climb.
        if (parent == current)
            return start;
        current = parent;
    }
}

QString SettingsViewViewModel::EscapeAppleScriptString(const QString& text) {
    if (text.isEmpty())
        return {};
    QString escaped = text;
    // Backslashes must be doubled first; otherwise the ones added before quotes would be doubled
    // too and the quote would end the string. `a"b\c` becomes `a\"b\\c`.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return escaped;
}

QString SettingsViewViewModel::EscapeShellArgument(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// The new item is made after the deletion in the head; the other way round it would be deleted
// together with the old ones.
QString SettingsViewViewModel::AddLoginItemScript(const QString& bundlePath) {
    return scriptHead() + QString(16, QLatin1Char(' ')) +
           QStringLiteral("make login item at end with properties {path:\"") +
           EscapeAppleScriptString(bundlePath) + QStringLiteral("\", hidden:false}\n") + scriptTail();
}

QString SettingsViewViewModel::RemoveLoginItemScript() {
    return scriptHead() + scriptTail();
}

QCoro::Task<> SettingsViewViewModel::UpdateMyApp() {
    return updateMyApp(QPointer(this), nullptr, exit_);
}

// Static, with its own copy of `exit` and a guarded page pointer, so a running update survives the
// page. `manager` is a parameter, filled below, so that it lives as long as the coroutine and not
// just for the try block.
QCoro::Task<> SettingsViewViewModel::updateMyApp(QPointer<SettingsViewViewModel> self,
                                                 std::unique_ptr<Services::UpdateManager> manager,
                                                 std::function<void(int)> exit) {
    QString tip;
    try {
        // A QCoro task starts at once, so this runs before the first suspension, while the calling
        // page still exists; later uses of `self` are tested. A factory that throws is caught
        // below and ends in a tip.
        manager = self->updateManager_();
        spdlog::info("init update manager");
        const std::optional<Services::UpdateInfo> update = co_await manager->CheckForUpdatesAsync();
        if (!update) {
            spdlog::info("newVersion is null");
            if (self)
                self->setVersionTip(QStringLiteral("已经是最新版本啦"));
            co_return;
        }
        spdlog::info("newVersion: {}", update->description.toStdString());
        if (self)
            self->setVersionTip(QStringLiteral("发现新版本，更新中..."));
        // Holds its own guarded pointer, since progress can arrive after the page is gone.
        // Download and apply share it, so one tip follows both.
        const Services::UpdateStepProgress progress = [self](Services::UpdateStep step, int percent) {
            if (self)
                self->setVersionTip(stepTip(step, percent));
        };
        co_await manager->DownloadUpdatesAsync(*update, progress);
        spdlog::info("download completed");
        co_await manager->ApplyUpdatesAndRestartAsync(*update, progress);
        // Reached only when download and apply both returned without throwing; after a failure the
        // running version carries on and shows a tip.
        exit(0);
        co_return;
    } catch (const Services::NotInstalledError&) {
        Services::logError("This is not an installed version");
        tip = QStringLiteral("此版本不支持更新，请从官网下载安装包，重新安装");
    } catch (...) {
        Services::logError("Failed to update app");
        tip = QStringLiteral("抱歉，检查更新失败");
    }
    // `tip` is set by the two handlers alone; the paths without an exception have already
    // returned.
    if (self)
        self->setVersionTip(tip);
}

} // namespace Pelmo::ViewModels
