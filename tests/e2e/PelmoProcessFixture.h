#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <signal.h>

// Runs the built program in a home of its own: HOME and the XDG folders point into a fresh
// temporary folder, so the lock, the pipe and the log files belong to this test alone.
class PelmoProcessFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        for (const char* folder : {"home", "run", "state", "config"}) {
            ASSERT_TRUE(QDir(root_.path()).mkdir(folder));
            QFile::setPermissions(root_.path() + "/" + folder,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        binary_ = buildFolder() + "/src/pelmo";
        ASSERT_TRUE(QFile::exists(binary_)) << "PELMO_BINARY_DIR must name the build folder";
    }

    void TearDown() override {
        for (auto& process : processes_) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    QProcess* start(const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", root_.path() + "/home");
        environment.insert("XDG_RUNTIME_DIR", root_.path() + "/run");
        environment.insert("XDG_STATE_HOME", root_.path() + "/state");
        environment.insert("XDG_CONFIG_HOME", root_.path() + "/config");
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // The program draws its windows, and Qt 6.4's scene graph keeps the drawn images'
        // textures in a cycle it never frees: the suppressions name its frames, which only
        // full unwinding shows.
        if (environment.contains("ASAN_OPTIONS"))
            environment.insert("ASAN_OPTIONS",
                               environment.value("ASAN_OPTIONS") + ":fast_unwind_on_malloc=0");
        environment.insert("PELMO_CONFIG",
                           QStringLiteral(QT_TESTCASE_SOURCEDIR "/../config/pelmo.sandbox.json"));
        for (auto it = extraEnvironment_.cbegin(); it != extraEnvironment_.cend(); ++it)
            environment.insert(it.key(), it.value());
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(binary_, arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        processes_.push_back(std::move(process));
        return processes_.back().get();
    }

    // Waits for a second start to end while this process's event loop runs: a second start
    // waits for the pipe's server to close its connection, and the test may be that server.
    static bool waitForExit(QProcess* process) {
        return QTest::qWaitFor([process] { return process->state() == QProcess::NotRunning; }, 15000);
    }

    // Ends a first instance the way a session ends it; it must leave with exit code 0.
    static void terminate(QProcess* process) {
        ::kill(static_cast<pid_t>(process->processId()), SIGTERM);
        ASSERT_TRUE(process->waitForFinished(10000));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0);
    }

    // PELMO_BINARY_DIR when set by hand, else the build folder this test executable lies in (build/tests).
    static QString buildFolder() {
        const QString named = qEnvironmentVariable("PELMO_BINARY_DIR");
        return named.isEmpty() ? QDir(QCoreApplication::applicationDirPath() + "/..").absolutePath() : named;
    }

    // Later starts run `binary` instead of the build's program, with these variables added.
    void useBinary(const QString& binary) { binary_ = binary; }
    void addEnvironment(const QString& name, const QString& value) { extraEnvironment_.insert(name, value); }
    QString binary() const { return binary_; }

    QString runtimeFolder() const { return root_.path() + "/run/TirsaPelmo"; }
    QString logFolder() const { return root_.path() + "/state/TirsaPelmo"; }

    QStringList logFiles() const {
        return QDir(logFolder()).entryList({"app-*.log"}, QDir::Files, QDir::Name);
    }

    QString logFile(const QString& name) const {
        QFile file(logFolder() + "/" + name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QString log() const {
        QString all;
        for (const QString& name : logFiles())
            all += logFile(name);
        return all;
    }

    bool waitForLog(const QString& text, int times = 1) {
        return QTest::qWaitFor([&] { return log().count(text) >= times; }, 15000);
    }

private:
    QTemporaryDir root_;
    QString binary_;
    QMap<QString, QString> extraEnvironment_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

// Stands in for the running instance's side of the pipe and keeps every byte of each
// connection, so the test sees exactly what a second start wrote.
class RecordingPipe {
public:
    explicit RecordingPipe(const QString& path) {
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        listening_ = server_.listen(path);
        QObject::connect(&server_, &QLocalServer::newConnection, [this] {
            while (QLocalSocket* socket = server_.nextPendingConnection()) {
                const std::size_t index = received_.size();
                received_.emplace_back();
                QObject::connect(socket, &QLocalSocket::readyRead,
                                 [this, socket, index] { received_[index] += socket->readAll(); });
                QObject::connect(socket, &QLocalSocket::disconnected, [this, socket, index] {
                    received_[index] += socket->readAll();
                    ++finished_;
                    socket->deleteLater();
                });
            }
        });
    }

    bool listening() const { return listening_; }
    bool waitForConnections(std::size_t count) {
        return QTest::qWaitFor([&] { return finished_ >= count; }, 15000);
    }
    const std::vector<QByteArray>& received() const { return received_; }

private:
    QLocalServer server_;
    bool listening_ = false;
    std::vector<QByteArray> received_;
    std::size_t finished_ = 0;
};
