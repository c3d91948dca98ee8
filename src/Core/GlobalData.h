#pragma once

#include "Models/MorvaClientLoginResultVo.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace Pelmo {

// Process-wide state shared by the sign-in, the REST client, the main view model and the
// pages. Every writer runs on the UI thread, so nothing here is locked.
class GlobalData {
public:
    GlobalData() = delete;

    // The last successful sign-in; absent until one succeeds. Its token signs the REST calls.
    static inline std::optional<Models::MorvaClientLoginResultVo> loginResult;
    // The local IPv4 addresses found by the last network check.
    static inline QStringList myIps;
    // The address and operating-system description that the sign-in requests carry.
    static inline QString desktopIp = QStringLiteral("");
    static inline QString os = QStringLiteral("");

    // The WeChat open-platform application id and the service's redirect page: fixed for the
    // process, taken from the installation configuration (empty without one).
    static QString appid();
    static QString redirect_uri();
};

} // namespace Pelmo
