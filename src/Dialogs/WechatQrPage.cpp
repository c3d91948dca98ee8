/*
 * Builds the address of WeChat's QR sign-in page and the random state that goes into it. The
 * caller links the two functions: it passes the state to address and must keep it to compare with
 * the callback.
 */
#include "Dialogs/WechatQrPage.h"

#include "Platform/SystemRandom.h"

#include <QUrl>

namespace Pelmo::Dialogs {

QString WechatQrPage::newState() {
    QByteArray bytes = Platform::SystemRandom::bytes(16);
    // Only the high four bits are replaced: 0xAB becomes 0x4B.
    bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return QString::fromLatin1(bytes.toHex());
}

QString WechatQrPage::address(const QString& openPlatformHost, const QString& appid,
                              const QString& redirectUri, const QString& state) {
    QString host = openPlatformHost;
    // The path added below starts with a slash, so "host//" is first cut to "host".
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host + QStringLiteral("/connect/qrconnect?appid=") + appid + QStringLiteral("&redirect_uri=") +
           QString::fromLatin1(QUrl::toPercentEncoding(redirectUri)) +
           QStringLiteral("&response_type=code&scope=snsapi_login&state=") + state +
           QStringLiteral("#wechat_redirect");
}

} // namespace Pelmo::Dialogs
