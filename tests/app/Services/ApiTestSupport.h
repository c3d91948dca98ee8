#pragma once

#include "app/LogCapture.h"

#include "SandboxConfig.h"
#include "SandboxService.h"
#include "Services/API.h"
#include "Services/ApiHttpClient.h"
#include "Services/AppConfig.h"
#include "Services/SignInState.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

// A sandbox service on 127.0.0.1, the client configured for it, a stepping clock that
// starts at 1700000000 and a short time-out and retry delay, so no test waits for real. The
// test's own sign-in state is the REST client's identity.
class ApiTest : public ::testing::Test {
protected:
    static constexpr qint64 kFirstTimestamp = 1700000000;

    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(sandbox.start());
        const QString configPath = home.filePath(QStringLiteral("pelmo.json"));
        ASSERT_TRUE(Pelmo::Sandbox::writeClientConfiguration(configPath.toStdString(), sandbox.address()));
        auto loaded = Pelmo::Services::AppConfig::load(configPath);
        ASSERT_TRUE(loaded.config) << loaded.error.toStdString();
        Pelmo::Services::AppConfig::setCurrent(std::move(loaded.config));

        now->store(kFirstTimestamp);
        Pelmo::Services::ApiSettings settings;
        settings.timeout = std::chrono::milliseconds(2000);
        settings.retryDelay = std::chrono::milliseconds(50);
        settings.clock = [clock = now] { return clock->fetch_add(1); };
        Pelmo::Services::API::setSettings(settings);

        signInState->os = QStringLiteral("MacOSX Sequoia Unix 15.3.1");
        signInState->desktopIp = QStringLiteral("192.168.1.5");
        Pelmo::Services::API::setIdentity(signInState);
    }

    void TearDown() override {
        // Closing the client's idle connections lets the sandbox's workers end at once.
        Pelmo::Services::ApiHttpClient::manager().clearConnectionCache();
        sandbox.stop();
        Pelmo::Services::API::setSettings({});
        Pelmo::Services::AppConfig::setCurrent(std::nullopt);
        Pelmo::Services::API::setIdentity(nullptr);
    }

    void signIn(const QString& token) {
        Pelmo::Models::MorvaClientLoginResultVo result;
        result.token = token;
        signInState->loginResult = result;
    }

    // How many error lines begin with `message` (the exception follows on its own line).
    int errorLines(const std::string& message) const {
        const std::string text = log.text();
        const std::string needle = "[error] " + message;
        int count = 0;
        for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++count;
        return count;
    }

    QTemporaryDir home;
    Pelmo::Sandbox::SandboxService sandbox;
    std::shared_ptr<std::atomic<qint64>> now = std::make_shared<std::atomic<qint64>>(kFirstTimestamp);
    LogCapture log;
    std::shared_ptr<Pelmo::Services::SignInState> signInState =
        std::make_shared<Pelmo::Services::SignInState>();
};
