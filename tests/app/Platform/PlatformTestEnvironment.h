#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <optional>
#include <ostream>
#include <string>

// Readable failure messages for texts and paths.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// One test's private environment: HOME in a fresh temporary folder and every variable the
// platform layer reads cleared, so the folders follow from what the test sets. Restored on
// destruction.
class PlatformTestEnvironment {
public:
    PlatformTestEnvironment() {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR",
                                 "XDG_DOCUMENTS_DIR", "PELMO_CONFIG"}) {
            saved_[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
            qunsetenv(name);
        }
        set("HOME", home());
    }
    ~PlatformTestEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                qputenv(name.c_str(), *value);
            else
                qunsetenv(name.c_str());
        }
    }
    PlatformTestEnvironment(const PlatformTestEnvironment&) = delete;
    PlatformTestEnvironment& operator=(const PlatformTestEnvironment&) = delete;

    QString home() const { return folder_.path(); }
    static void set(const char* name, const QString& value) { qputenv(name, QFile::encodeName(value)); }

    // Writes `bytes` to `path`, creating its folder.
    static QString write(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
        return path;
    }

private:
    QTemporaryDir folder_;
    std::map<std::string, std::optional<QByteArray>> saved_;
};
