#pragma once

#include <QString>

#include <optional>

namespace Pelmo::Services {

// The values that come with an installation. They are read once at start from one JSON
// file and never logged: the signing secret and the verify token are secrets.
struct AppConfig {
    QString apiHost;                // scheme + host[:port] of the REST service
    QString updateFeedHost;         // the update feed lives under this host
    QString webHost;                // the service's web pages (help page)
    QString wechatOpenPlatformHost; // host of the QR-connect page
    QString wechatAppId;            // the WeChat page's appid
    QString wechatRedirectUri;      // the WeChat page's redirect_uri
    QString signClientId;           // hashed into every request signature, never sent
    QString signSecret;             // hashed into every request signature, never sent
    QString dmtpVerifyToken;        // presented in every DMTP handshake
    // Base64 of the raw Ed25519 public key that signs update manifests. Optional: without
    // it no update is accepted.
    QString updatePublicKey;

    // Reads and validates a configuration file. Unknown members are ignored; every member
    // above must be a non-empty string; addresses must be https, or http on a loopback host.
    static struct AppConfigLoadResult load(const QString& path);

    // PELMO_CONFIG when set, otherwise "pelmo.json" beside the executable.
    static QString defaultPath();

    // The configuration of this process: set once at start, absent when loading failed.
    static const std::optional<AppConfig>& current();
    static void setCurrent(std::optional<AppConfig> config);
};

struct AppConfigLoadResult {
    std::optional<AppConfig> config;
    QString error; // English, free of any configured value
};

} // namespace Pelmo::Services
