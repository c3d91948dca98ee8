#include "Services/ConfigStoreService.h"

#include "Common/LogText.h"
#include "Logging/LogError.h"
#include "Platform/Paths.h"
#include "Services/SimpleCrypto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <spdlog/spdlog.h>

#include <stdexcept>
#include <string>

namespace Pelmo::Services {

namespace {

// The file holds three short members; anything far larger is not ours.
constexpr qint64 kMaxSettingsFileSize = 1024 * 1024;

std::string utf8(const QString& text) {
    return text.toStdString();
}

void createSettingsFolder() {
    const QString folder = ConfigStoreService::ConfigDir();
    if (QFileInfo(folder).isDir())
        return;
    QDir().mkpath(QFileInfo(folder).absolutePath());
    if (!QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) &&
        !QFileInfo(folder).isDir())
        throw std::runtime_error("cannot create the settings folder " + utf8(folder));
}

// The file's text without a byte-order mark; nullopt when the file does not exist.
std::optional<std::string> readSettingsText() {
    QFile file(ConfigStoreService::ConfigFile());
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open the settings file: " + utf8(file.errorString()));
    QByteArray bytes = file.read(kMaxSettingsFileSize + 1);
    if (bytes.size() > kMaxSettingsFileSize)
        throw std::runtime_error("the settings file is too large");
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Invalid UTF-8 reads as U+FFFD, as a lenient UTF-8 decoder would.
    const QString text = QString::fromUtf8(bytes);
    if (text.trimmed().isEmpty())
        return std::string();
    return text.toStdString();
}

// Step 2 of every save: a missing, blank or null file starts from the defaults; a malformed
// one throws, so the save gives up and the user's file stays as it is.
LocalConfig currentConfig() {
    const auto text = readSettingsText();
    if (!text || text->empty())
        return {};
    return LocalConfig::fromJsonText(*text).value_or(LocalConfig{});
}

// Unbuffered: a buffered QSaveFile meets a short write (file-size limit, full disk) only
// while committing, and commits the truncated file anyway. Written directly, the short
// count shows here and the temporary file is discarded uncommitted.
void writeSettingsText(const std::string& text) {
    QSaveFile file(ConfigStoreService::ConfigFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw std::runtime_error("cannot write the settings file: " + utf8(file.errorString()));
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit())
        throw std::runtime_error("cannot write the settings file: " + utf8(file.errorString()));
}

// The settings text as the log shows it: the encrypted password, with the key file beside
// the log, would be the password itself.
std::string maskedForLog(LocalConfig config) {
    if (config.Pwd)
        config.Pwd = QStringLiteral("***");
    return config.toJsonText();
}

} // namespace

QString ConfigStoreService::ConfigDir() {
    return Platform::Paths::settingsDirectory();
}

QString ConfigStoreService::ConfigFile() {
    return ConfigDir() + QStringLiteral("/settings.json");
}

QCoro::Task<std::optional<LocalConfig>> ConfigStoreService::LoadConfigAsync() {
    spdlog::info("read from {}", utf8(ConfigFile()));
    try {
        const auto text = readSettingsText();
        if (!text || text->empty())
            co_return std::nullopt;
        co_return LocalConfig::fromJsonText(*text);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<> ConfigStoreService::SaveAutoStart(bool value) {
    createSettingsFolder();
    spdlog::info("SaveAutoStart {}", utf8(ConfigDir()));
    try {
        LocalConfig config = currentConfig();
        config.AutoStart = value;
        writeSettingsText(config.toJsonText());
    } catch (...) {
        logError(std::string("Failed to save localConfig auto-start=") + (value ? "True" : "False"));
    }
    co_return;
}

QCoro::Task<> ConfigStoreService::SaveUserNameAsync(QString userName, QString password) {
    createSettingsFolder();
    spdlog::info("SaveUserNameAsync {}", utf8(ConfigDir()));
    try {
        LocalConfig config = currentConfig();
        config.LastUserName = userName;
        config.Pwd = SimpleCrypto::Encrypt(password);
        const std::string text = config.toJsonText();
        spdlog::info("SaveUserNameAsync {} -> {}", utf8(ConfigFile()), maskedForLog(config));
        writeSettingsText(text);
    } catch (...) {
        // Typed by the user: its line ends must not start log lines of their own.
        logError("Failed to save localConfig userName=" + pelmo::logtext::escapeControls(utf8(userName)));
    }
    co_return;
}

} // namespace Pelmo::Services
