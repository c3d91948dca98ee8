#pragma once

#include "app/LogCapture.h"
#include "app/Platform/PlatformTestEnvironment.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>
#include <optional>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>

// One test's private home for the settings and key files, with the lines of the
// process-wide logger captured. Everything is restored on destruction.
class ConfigStoreTestHome {
public:
    ConfigStoreTestHome() { PlatformTestEnvironment::set("XDG_CONFIG_HOME", configHome()); }

    QString path() const { return environment_.home(); }
    QString configHome() const { return path() + QStringLiteral("/.config"); }
    QString settingsFile() const { return configHome() + QStringLiteral("/TirsaPelmo/settings.json"); }
    QString keyFile() const { return configHome() + QStringLiteral("/Pelmo/.key"); }

    std::string log() const { return log_.text(); }
    void clearLog() { log_.clear(); }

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
        PlatformTestEnvironment::write(path, bytes);
    }

private:
    PlatformTestEnvironment environment_;
    LogCapture log_;
};

// Files cannot grow beyond `bytes` while this lives: a write that fails part-way, as on a
// full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};
