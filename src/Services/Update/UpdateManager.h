#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <stdexcept>

namespace Pelmo::Services {

// A newer release that the feed offers.
struct UpdateInfo {
    QString version;
    QString description;
};

// The long steps after the download, in their order.
enum class UpdateStep { Verifying, Unpacking, Starting };

// Where an update stands: the step and how far it has come in percent. Called on the thread
// that awaits the update (the UI thread), while the work itself runs on other threads.
using UpdateStepProgress = std::function<void(UpdateStep step, int percent)>;

// The running copy was not started from an installation (a build tree, a copied binary):
// there is nothing an update could replace.
class NotInstalledError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checks the update feed, downloads a newer release and applies it. Every failure other than
// NotInstalledError is a std::exception with an English text.
class UpdateManager {
public:
    virtual ~UpdateManager() = default;

    // None when the feed offers nothing newer than the running version.
    virtual QCoro::Task<std::optional<UpdateInfo>> CheckForUpdatesAsync() = 0;
    // Downloads and verifies the release; afterwards it waits to be applied.
    virtual QCoro::Task<> DownloadUpdatesAsync(UpdateInfo update, UpdateStepProgress progress) = 0;
    // Applies the downloaded release and starts it with this process's arguments. On return
    // the new copy runs and has confirmed its start, and this process must end; a failure
    // throws, `active` is as it was and this one goes on.
    virtual QCoro::Task<> ApplyUpdatesAndRestartAsync(UpdateInfo update, UpdateStepProgress progress) = 0;
};

} // namespace Pelmo::Services
