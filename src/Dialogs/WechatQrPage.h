#pragma once

#include <QString>

namespace Pelmo::Dialogs {

// WeChat's QR-connect page, opened in the browser for a sign-in by QR code. The state it
// carries comes back with the callback and is the only proof that the callback answers this
// program's own request, so it must not be guessable.
struct WechatQrPage {
    // A new random UUID (version 4) from the operating system's random source, as 32
    // lower-case hex digits.
    static QString newState();

    // openPlatformHost + "/connect/qrconnect?appid=…&redirect_uri=<percent-encoded>
    // &response_type=code&scope=snsapi_login&state=…#wechat_redirect". The redirect address is
    // encoded except for the unreserved characters; the application id is used as it is.
    static QString address(const QString& openPlatformHost, const QString& appid, const QString& redirectUri,
                           const QString& state);
};

} // namespace Pelmo::Dialogs
