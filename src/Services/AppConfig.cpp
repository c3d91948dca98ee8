/*
 * Turns a JSON file into a checked AppConfig and keeps the one the process uses. Loading runs in
 * stages, from a bounded read through parsing and member extraction to address checks, and the
 * first failure ends it with a message and no configuration. Loading does not install its result:
 * a caller passes it to setCurrent, and current then hands out that same stored object.
 */
#include "Services/AppConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace Pelmo::Services {

namespace {

constexpr qint64 kMaxConfigBytes = 64 * 1024;

// Created on first call and shared by current and setCurrent; it stays empty until a configuration
// is set.
std::optional<AppConfig>& storage() {
    static std::optional<AppConfig> config;
    return config;
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// An address the client talks to: absolute, https, or http on loopback (tests, sandbox).
bool isAcceptableAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    // An address with a user name or password before the host is refused, even over https.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

} // namespace

AppConfigLoadResult AppConfig::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, QStringLiteral("configuration file cannot be opened")};
    // Read at most one byte past the limit: size() says nothing for a device or a pipe.
    const QByteArray bytes = file.read(kMaxConfigBytes + 1);
    // Reading the extra byte is what tells a file of exactly 65536 bytes, which passes, from a
    // longer one.
    if (bytes.size() > kMaxConfigBytes)
        return {std::nullopt, QStringLiteral("configuration file is too large")};

    // With exceptions turned off, malformed or empty input comes back as a discarded value, which
    // the next test turns into an error result.
    const auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return {std::nullopt, QStringLiteral("configuration file is not a JSON object")};

    AppConfig config;
    // The pointers lead into the local config, so it must not be moved until both tables have been
    // walked.
    const std::pair<const char*, QString*> members[] = {
        {"apiHost", &config.apiHost},
        {"updateFeedHost", &config.updateFeedHost},
        {"webHost", &config.webHost},
        {"wechatOpenPlatformHost", &config.wechatOpenPlatformHost},
        {"wechatAppId", &config.wechatAppId},
        {"wechatRedirectUri", &config.wechatRedirectUri},
        {"signClientId", &config.signClientId},
        {"signSecret", &config.signSecret},
        {"dmtpVerifyToken", &config.dmtpVerifyToken},
    };
    for (const auto& [name, target] : members) {
        const auto it = json.find(name);
        // The type test has to come before get_ref, which throws on a value that is not a string.
        if (it == json.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
            return {
                std::nullopt,
                QStringLiteral("configuration member %1 is missing or not a text").arg(QLatin1String(name))};
        *target = QString::fromStdString(it->get<std::string>());
    }

    // Absent leaves the key empty, and an empty text is accepted too; a JSON null is present but
    // not a string, so it fails the load.
    if (const auto key = json.find("updatePublicKey"); key != json.end()) {
        if (!key->is_string())
            return {std::nullopt, QStringLiteral("configuration member updatePublicKey is not a text")};
        config.updatePublicKey = QString::fromStdString(key->get<std::string>());
    }

    // These members were already found non-empty above; the remaining ones are not addresses and
    // get no further check.
    const std::pair<const char*, const QString*> addresses[] = {
        {"apiHost", &config.apiHost},
        {"updateFeedHost", &config.updateFeedHost},
        {"webHost", &config.webHost},
        {"wechatOpenPlatformHost", &config.wechatOpenPlatformHost},
        {"wechatRedirectUri", &config.wechatRedirectUri},
    };
    for (const auto& [name, value] : addresses) {
        if (!isAcceptableAddress(*value))
            return {std::nullopt,
                    QStringLiteral("configuration member %1 must be an https address (http only on loopback)")
                        .arg(QLatin1String(name))};
    }
    return {std::move(config), {}};
}

QString AppConfig::defaultPath() {
    // A variable that is set but empty counts as unset.
    const QString fromEnvironment = qEnvironmentVariable("PELMO_CONFIG");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("pelmo.json"));
}

// Returns a reference to the shared storage, so a later setCurrent changes what an earlier caller
// sees through it.
const std::optional<AppConfig>& AppConfig::current() {
    return storage();
}

void AppConfig::setCurrent(std::optional<AppConfig> config) {
    storage() = std::move(config);
}

} // namespace Pelmo::Services
