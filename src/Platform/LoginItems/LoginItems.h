#pragma once

#include <QString>

#include <QCoroTask>

#include <memory>

namespace Pelmo::Platform {

// What the settings page asks of the system's login items: one item of a given name that
// starts the program. `script` is the AppleScript the page built for the operation; a
// backend that does not run AppleScript works from the name and path instead.
struct LoginItemRequest {
    QString name;
    QString bundlePath;
    QString script;
};

// How one run of the backend ended. `started` false: the helper program could not be
// started. Otherwise the exit code (0 is success) and what it wrote to standard error.
struct LoginItemRun {
    bool started = false;
    int exitCode = -1;
    QString standardError;
};

// The login items of this platform. add() replaces any item of the same name, so the item
// exists once; remove() succeeds when there is none. An operation that fails in a way the
// helper program does not report throws.
class LoginItems {
public:
    virtual ~LoginItems() = default;

    virtual QCoro::Task<LoginItemRun> add(LoginItemRequest request) = 0;
    virtual QCoro::Task<LoginItemRun> remove(LoginItemRequest request) = 0;
    // Shows the system's own page of login items, where the user can fix what failed.
    virtual void openSettings() = 0;

    // The backend of this platform.
    static std::shared_ptr<LoginItems> create();
};

} // namespace Pelmo::Platform
