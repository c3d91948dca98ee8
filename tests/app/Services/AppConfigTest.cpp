/*
 * Checks which configuration files AppConfig::load accepts, and that a refusal names the offending
 * member without showing its value. The tests on members start from the complete set built by
 * validConfig, change one member, write the result to pelmo.json in a private home and load it, so
 * a refusal can only come from that change. The outcome comes back in the result, as a filled
 * config or as an error text. The remaining tests cover files that are unusable as a whole and the
 * choice of the default path.
 */
#include "Services/AppConfig.h"

#include "app/Platform/PlatformTestEnvironment.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QCoreApplication>

using Pelmo::Services::AppConfig;

namespace {

// Builds a new object on each call, so a test may alter it freely. Every value differs from the
// others, so two members swapped while loading would be noticed.
nlohmann::ordered_json validConfig() {
    return {
        {"apiHost", "https://api.example.invalid"},
        {"updateFeedHost", "https://files.example.invalid"},
        {"webHost", "https://www.example.invalid"},
        {"wechatOpenPlatformHost", "https://open.example.invalid"},
        {"wechatAppId", "wx0000000000000000"},
        {"wechatRedirectUri", "https://www.example.invalid/wx-ok.html"},
        {"signClientId", "abcde-fghijk"},
        {"signSecret", "0123456789ABCDEFabcdef0123456789"},
        {"dmtpVerifyToken", "ABCD"},
    };
}

// Must name the same members as validConfig: one left out here would not be tried by the refusal
// test.
const char* const kMembers[] = {
    "apiHost",           "updateFeedHost", "webHost",    "wechatOpenPlatformHost", "wechatAppId",
    "wechatRedirectUri", "signClientId",   "signSecret", "dmtpVerifyToken"};
// The members whose values are addresses and must pass the scheme and host rules as well.
const char* const kAddressMembers[] = {"apiHost", "updateFeedHost", "webHost", "wechatOpenPlatformHost",
                                       "wechatRedirectUri"};

class AppConfigTest : public ::testing::Test {
protected:
    QString writeConfig(const QByteArray& bytes) { return env_.write(env_.home() + "/pelmo.json", bytes); }
    // Both overloads write the same pelmo.json, so each call replaces the file of the call before.
    // That lets the loops below reuse one home.
    QString writeConfig(const nlohmann::ordered_json& json) {
        return writeConfig(QByteArray::fromStdString(json.dump()));
    }

    PlatformTestEnvironment env_;
};

} // namespace

TEST_F(AppConfigTest, ValidFileYieldsEveryValue) {
    auto json = validConfig();
    json["unknownMember"] = 5; // ignored
    const auto result = AppConfig::load(writeConfig(json));
    ASSERT_TRUE(result.config.has_value()) << result.error.toStdString();
    EXPECT_TRUE(result.error.isEmpty());
    const AppConfig& config = *result.config;
    EXPECT_EQ(config.apiHost, QStringLiteral("https://api.example.invalid"));
    EXPECT_EQ(config.updateFeedHost, QStringLiteral("https://files.example.invalid"));
    EXPECT_EQ(config.webHost, QStringLiteral("https://www.example.invalid"));
    EXPECT_EQ(config.wechatOpenPlatformHost, QStringLiteral("https://open.example.invalid"));
    EXPECT_EQ(config.wechatAppId, QStringLiteral("wx0000000000000000"));
    EXPECT_EQ(config.wechatRedirectUri, QStringLiteral("https://www.example.invalid/wx-ok.html"));
    EXPECT_EQ(config.signClientId, QStringLiteral("abcde-fghijk"));
    EXPECT_EQ(config.signSecret, QStringLiteral("0123456789ABCDEFabcdef0123456789"));
    EXPECT_EQ(config.dmtpVerifyToken, QStringLiteral("ABCD"));
}

TEST_F(AppConfigTest, EachMissingEmptyOrNonTextMemberIsRefusedWithoutShowingValues) {
    for (const char* member : kMembers) {
        // Each of the nine members is tried with four faults, which makes 36 loads: missing, empty
        // text, a number and an array.
        for (const nlohmann::ordered_json& bad :
             {nlohmann::ordered_json(), nlohmann::ordered_json(""), nlohmann::ordered_json(42),
              nlohmann::ordered_json::array()}) {
            auto json = validConfig();
            // Null serves as a marker here: it removes the member from the file instead of being
            // written as a value.
            if (bad.is_null())
                json.erase(member);
            else
                json[member] = bad;
            const auto result = AppConfig::load(writeConfig(json));
            EXPECT_FALSE(result.config.has_value()) << member << " = " << bad.dump();
            EXPECT_TRUE(result.error.contains(QLatin1String(member))) << result.error.toStdString();
            EXPECT_FALSE(result.error.contains(QLatin1String("0123456789ABCDEF"))); // the secret never
        }
    }
}

TEST_F(AppConfigTest, AddressesMustBeHttpsOrHttpOnLoopback) {
    const std::pair<const char*, bool> cases[] = {
        {"https://api.example.invalid", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.0.0.5", true},
        {"http://localhost:9", true},
        {"http://[::1]:80", true},
        {"http://api.example.invalid", false},
        {"http://10.0.0.5", false},
        {"http://localhost.example.invalid", false},
        {"ftp://127.0.0.1", false},
        {"https://user:pw@api.example.invalid", false},
        {"api.example.invalid", false},
        {"https://", false},
    };
    for (const char* member : kAddressMembers) {
        for (const auto& [address, accepted] : cases) {
            auto json = validConfig();
            json[member] = address;
            const auto result = AppConfig::load(writeConfig(json));
            EXPECT_EQ(result.config.has_value(), accepted) << member << " = " << address;
            if (!accepted) {
                EXPECT_TRUE(result.error.contains(QLatin1String(member)));
                // An address can carry a password, as the user:pw case does, so the error may name
                // the member but not repeat the text.
                EXPECT_FALSE(result.error.contains(QLatin1String(address)));
            }
        }
    }
}

TEST_F(AppConfigTest, UnreadableOversizedOrNonObjectFilesAreRefused) {
    const QByteArray valid = QByteArray::fromStdString(validConfig().dump());
    QByteArray padded = valid;
    // Position 1 is just after the opening brace, where JSON allows white space. The content stays
    // valid, so size alone decides the refusal.
    padded.insert(1, QByteArray(64 * 1024, ' ')); // valid JSON, but beyond the limit

    // The list runs from no content at all, through valid JSON that is not an object, to objects
    // cut off part-way.
    const QByteArray refused[] = {"", "   ", "[]", "\"text\"", "null", "{", "{\"apiHost\":", padded};
    for (const QByteArray& bytes : refused)
        EXPECT_FALSE(AppConfig::load(writeConfig(bytes)).config.has_value()) << bytes.left(40).constData();

    EXPECT_FALSE(AppConfig::load(env_.home() + "/missing.json").config.has_value());
    EXPECT_FALSE(AppConfig::load(env_.home()).config.has_value());                        // a folder
    EXPECT_TRUE(AppConfig::load(writeConfig("\xEF\xBB\xBF" + valid)).config.has_value()); // with a BOM
}

TEST_F(AppConfigTest, PelmoConfigNamesAnotherFile) {
    // Must run before PELMO_CONFIG is set below. The same call then gives the other path, so the
    // variable has to be read anew rather than remembered from this first call.
    EXPECT_EQ(AppConfig::defaultPath(), QCoreApplication::applicationDirPath() + "/pelmo.json");
    const QString other = writeConfig(validConfig());
    env_.set("PELMO_CONFIG", other);
    EXPECT_EQ(AppConfig::defaultPath(), other);
    EXPECT_TRUE(AppConfig::load(AppConfig::defaultPath()).config.has_value());
}
