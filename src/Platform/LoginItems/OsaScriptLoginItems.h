#pragma once

#include "Platform/LoginItems/LoginItems.h"

#include <QStringList>

#include <chrono>

namespace Pelmo::Platform {

// macOS: runs the request's AppleScript through osascript. The script travels as one
// argument of an argument list, never through a shell, so nothing in it (the bundle path
// included) can change what runs. The run has no time-out: the system may hold it behind a
// consent prompt for as long as the user takes. Its start (bounded) and its run are both
// awaited, never waited for, so the window stays live throughout.
class OsaScriptLoginItems final : public LoginItems {
public:
    static constexpr std::chrono::milliseconds kStartTimeout{30000};
    static constexpr const char* kSettingsPaneUrl =
        "x-apple.systempreferences:com.apple.LoginItems-Settings.extension";

    // `program` and `opener` replace "osascript" and "open" (tests run stand-ins).
    explicit OsaScriptLoginItems(QString program = QStringLiteral("osascript"),
                                 QString opener = QStringLiteral("open"));

    QCoro::Task<LoginItemRun> add(LoginItemRequest request) override;
    QCoro::Task<LoginItemRun> remove(LoginItemRequest request) override;
    void openSettings() override;

    // The argument list of a run: "-e" and the script.
    static QStringList arguments(const QString& script);

private:
    static QCoro::Task<LoginItemRun> run(QString program, QString script);

    QString program_;
    QString opener_;
};

} // namespace Pelmo::Platform
