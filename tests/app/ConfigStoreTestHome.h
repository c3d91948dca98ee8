#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <sys/stat.h>

// One test's private home: HOME and the XDG folders point into a fresh temporary folder, and
// the lines of the process-wide logger are captured. Everything is restored on destruction.
class ConfigStoreTestHome {
public:
    ConfigStoreTestHome() {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"})
            saved_[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
        qputenv("HOME", QFile::encodeName(folder_.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
        qputenv("XDG_STATE_HOME", QFile::encodeName(folder_.path() + QStringLiteral("/.local/state")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder_.path() + QStringLiteral("/.local/share")));

        sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
        sink_->set_pattern("[%l] %v");
        spdlog::default_logger()->sinks().push_back(sink_);
        savedLevel_ = spdlog::default_logger()->level();
        spdlog::default_logger()->set_level(spdlog::level::trace);
    }
    ~ConfigStoreTestHome() {
        auto& sinks = spdlog::default_logger()->sinks();
        std::erase(sinks, sink_);
        spdlog::default_logger()->set_level(savedLevel_);
        for (const auto& [name, value] : saved_) {
            if (value)
                qputenv(name.c_str(), *value);
            else
                qunsetenv(name.c_str());
        }
    }
    ConfigStoreTestHome(const ConfigStoreTestHome&) = delete;
    ConfigStoreTestHome& operator=(const ConfigStoreTestHome&) = delete;

    QString path() const { return folder_.path(); }
    QString configHome() const { return folder_.path() + QStringLiteral("/.config"); }
    QString settingsFile() const { return configHome() + QStringLiteral("/TirsaPelmo/settings.json"); }
    QString keyFile() const { return configHome() + QStringLiteral("/Pelmo/.key"); }

    std::string log() const { return log_.str(); }
    void clearLog() { log_.str({}); }

    static std::optional<QByteArray> read(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }
    // The permission bits, or -1 when the path does not exist.
    static int mode(const QString& path) {
        struct stat status {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }

private:
    QTemporaryDir folder_;
    std::map<std::string, std::optional<QByteArray>> saved_;
    std::ostringstream log_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
    spdlog::level::level_enum savedLevel_ = spdlog::level::info;
};
