/*
 * Points the process's per-user folders at a temporary one for the lifetime of an object, and
 * gives tests direct access to the files left there. The constructor saves the four variables
 * before overwriting them, and the destructor puts them back. Because the environment is shared by
 * the whole process, the object must exist before the tested code reads those variables, and
 * nested objects must end in reverse order.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "LogCapture.h"

#include <map>
#include <optional>
#include <string>

#include <sys/stat.h>

// One test's private home: HOME and the XDG folders point into a fresh temporary folder, and
// the lines of the process-wide logger are captured. Everything is restored on destruction.
class ConfigStoreTestHome {
public:
    ConfigStoreTestHome() {
        // An unset variable is saved as nullopt, which keeps it apart from one set to an empty
        // value.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"})
            saved_[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
        qputenv("HOME", QFile::encodeName(folder_.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
        qputenv("XDG_STATE_HOME", QFile::encodeName(folder_.path() + QStringLiteral("/.local/state")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder_.path() + QStringLiteral("/.local/share")));
    }
    // Runs before the members are destroyed, so the variables no longer name the temporary folder
    // when QTemporaryDir removes it.
    ~ConfigStoreTestHome() {
        for (const auto& [name, value] : saved_) {
            if (value)
                qputenv(name.c_str(), *value);
            else
                qunsetenv(name.c_str());
        }
    }
    // A copy would restore the environment a second time.
    ConfigStoreTestHome(const ConfigStoreTestHome&) = delete;
    ConfigStoreTestHome& operator=(const ConfigStoreTestHome&) = delete;

    QString path() const { return folder_.path(); }
    QString configHome() const { return folder_.path() + QStringLiteral("/.config"); }
    QString settingsFile() const { return configHome() + QStringLiteral("/TirsaPelmo/settings.json"); }
    QString keyFile() const { return configHome() + QStringLiteral("/Pelmo/.key"); }

    std::string log() const { return log_.text(); }
    void clearLog() { log_.clear(); }

    // A file that cannot be opened gives nullopt; an empty file gives an empty array.
    static std::optional<QByteArray> read(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }
    // The permission bits, or -1 when the path does not exist.
    static int mode(const QString& path) {
        struct stat status {};
        // The mask strips the file type: a regular file's 0100600 becomes 0600.
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
    }
    static void write(const QString& path, const QByteArray& bytes) {
        // Creates the missing parent folders: for "/a/b/c.json" that is "/a/b".
        QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }

private:
    QTemporaryDir folder_;
    std::map<std::string, std::optional<QByteArray>> saved_;
    LogCapture log_;
};
