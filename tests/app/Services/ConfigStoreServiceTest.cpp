/*
 * Checks the exact bytes of the settings file, which files load accepts, and how saves behave when
 * something goes wrong. Each service test first builds a ConfigStoreTestHome, which points
 * XDG_CONFIG_HOME at a private folder and captures the log, so the static service functions work
 * there. Coroutines run to their end through QCoro::waitFor, either directly or inside load and
 * runSave. Two kinds of failure are kept apart: an unusable file or a failed write is logged and
 * the save returns normally, while a folder that cannot be created throws to the caller.
 */
#include "app/Services/ConfigStoreTestHome.h"

#include "Services/ConfigStoreService.h"
#include "Services/LocalConfig.h"
#include "Services/SimpleCrypto.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QDir>

#include <exception>
#include <optional>
#include <string>
#include <vector>

using Pelmo::Services::ConfigStoreService;
using Pelmo::Services::LocalConfig;
using Pelmo::Services::SimpleCrypto;

namespace {

// Turns an exception from the awaited task into a stored value. The task is taken by value, so the
// coroutine owns it while suspended. The target of failure must outlive the coroutine, which
// runSave ensures by waiting before it returns.
QCoro::Task<> keepFailure(QCoro::Task<> task, std::exception_ptr* failure) {
    try {
        co_await std::move(task);
    } catch (...) {
        *failure = std::current_exception();
    }
}

// Returns a null pointer when nothing was thrown. EXPECT_FALSE(runSave(...)) therefore means that
// the save did not throw, not that it wrote the file: a logged failure also gives null.
std::exception_ptr runSave(QCoro::Task<> save) {
    std::exception_ptr failure;
    QCoro::waitFor(keepFailure(std::move(save), &failure));
    return failure;
}

// Gives nullopt both for a missing file and for one that cannot be used, so callers cannot tell
// the two apart.
std::optional<LocalConfig> load() {
    return QCoro::waitFor(ConfigStoreService::LoadConfigAsync());
}

// A configuration and the exact text it must be written to and read back from.
struct TextCase {
    const char* name;
    LocalConfig config;
    const char* bytes;
};

} // namespace

TEST(LocalConfigText, ExactBytesBothWays) {
    const std::vector<TextCase> cases = {
        {"defaults", {}, "{\n  \"LastUserName\": null,\n  \"Pwd\": null,\n  \"AutoStart\": false\n}"},
        {"plus in Base64 escaped, slash and equals plain",
         {QStringLiteral("13800138000"), QStringLiteral("AAECAwQFBgcICQoLDA0OD+nD74qyNFPm8HSc1jbnqI4="),
          true},
         "{\n  \"LastUserName\": \"13800138000\",\n"
         "  \"Pwd\": \"AAECAwQFBgcICQoLDA0OD\\u002BnD74qyNFPm8HSc1jbnqI4=\",\n  \"AutoStart\": true\n}"},
        {"Chinese and HTML-sensitive characters",
         {QStringLiteral("张三<&>'\""), std::nullopt, false},
         "{\n  \"LastUserName\": \"\\u5F20\\u4E09\\u003C\\u0026\\u003E\\u0027\\u0022\",\n"
         "  \"Pwd\": null,\n  \"AutoStart\": false\n}"},
        {"empty text is not null",
         {QString(), QStringLiteral("a/b"), false},
         "{\n  \"LastUserName\": \"\",\n  \"Pwd\": \"a/b\",\n  \"AutoStart\": false\n}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.config.toJsonText(), c.bytes);
        // Qt treats a null and an empty QString as equal, so the last case can match although its
        // text was written as "".
        EXPECT_EQ(LocalConfig::fromJsonText(c.bytes), c.config);
    }
}

TEST(ConfigStoreService, FirstSaveCreatesPrivateFolderAndExactFile) {
    ConfigStoreTestHome home;
    // Neither folder nor file exists yet, so this save has to create both, starting from the
    // default values.
    ASSERT_NO_THROW(QCoro::waitFor(ConfigStoreService::SaveAutoStart(true)));

    EXPECT_EQ(ConfigStoreService::ConfigFile(), home.settingsFile());
    EXPECT_EQ(ConfigStoreTestHome::read(home.settingsFile()),
              QByteArray("{\n  \"LastUserName\": null,\n  \"Pwd\": null,\n  \"AutoStart\": true\n}"));
    // The file may be read and written by its owner alone, and the folder entered by its owner
    // alone. mode also returns the special bits above 0777, so those must be clear too.
    EXPECT_EQ(ConfigStoreTestHome::mode(home.settingsFile()), 0600);
    EXPECT_EQ(ConfigStoreTestHome::mode(ConfigStoreService::ConfigDir()), 0700);
    EXPECT_NE(home.log().find("[info] SaveAutoStart " + ConfigStoreService::ConfigDir().toStdString() + "\n"),
              std::string::npos);
}

TEST(ConfigStoreService, LoadTable) {
    // One file content and what loading it must give. An expected nullopt means that the file is
    // refused as a whole, which differs from LocalConfig{}, a file that was accepted but set
    // nothing.
    struct LoadCase {
        const char* name;
        std::optional<QByteArray> file; // nullopt: no file
        std::optional<LocalConfig> expected;
    };
    const LocalConfig saved{QStringLiteral("13800138000"), QStringLiteral("a+b"), true};
    // The outer object counts as the first level of nesting: with 31 arrays inside, the depth is
    // 32 and accepted, with 32 arrays it is 33 and refused. The limit holds even in members that
    // are otherwise ignored, and it keeps the 100000 open brackets from being followed to the end.
    // A known member of the wrong type spoils the whole file, while a missing one keeps its
    // default.
    const std::vector<LoadCase> cases = {
        {"missing", std::nullopt, std::nullopt},
        {"empty", QByteArray(""), std::nullopt},
        {"white space", QByteArray("  \n\t"), std::nullopt},
        {"null literal", QByteArray("null"), std::nullopt},
        {"AutoStart of the wrong type", QByteArray(R"({"AutoStart":"yes"})"), std::nullopt},
        {"AutoStart null", QByteArray(R"({"AutoStart":null})"), std::nullopt},
        {"text member of the wrong type", QByteArray(R"({"LastUserName":5})"), std::nullopt},
        {"not an object", QByteArray("[1,2]"), std::nullopt},
        {"malformed", QByteArray("{\"AutoStart\":true"), std::nullopt},
        {"trailing comma", QByteArray("{\"AutoStart\":true,}"), std::nullopt},
        {"nested without bound", QByteArray(100000, '['), std::nullopt},
        {"32 levels in an unknown member",
         "{\"X\":" + QByteArray(31, '[') + QByteArray(31, ']') + ",\"AutoStart\":true}",
         LocalConfig{std::nullopt, std::nullopt, true}},
        {"33 levels in an unknown member",
         "{\"X\":" + QByteArray(32, '[') + QByteArray(32, ']') + ",\"AutoStart\":true}", std::nullopt},
        {"brackets in a text do not count", "{\"X\":\"" + QByteArray(100, '{') + "\",\"AutoStart\":true}",
         LocalConfig{std::nullopt, std::nullopt, true}},
        {"names are case-sensitive", QByteArray(R"({"autostart":true})"), LocalConfig{}},
        {"missing members keep defaults", QByteArray(R"({"Pwd":"x"})"),
         LocalConfig{std::nullopt, QStringLiteral("x"), false}},
        {"escaped plus", QByteArray(R"({"LastUserName":"13800138000","Pwd":"a\u002Bb","AutoStart":true})"),
         saved},
        {"plain plus, unknown members",
         QByteArray(R"({"X":[{}],"LastUserName":"13800138000","Pwd":"a+b","AutoStart":true})"), saved},
        {"byte-order mark", QByteArray("\xEF\xBB\xBF") + QByteArray::fromStdString(saved.toJsonText()),
         saved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case, so that no file or log line is left from the case before.
        ConfigStoreTestHome home;
        if (c.file)
            ConfigStoreTestHome::write(home.settingsFile(), *c.file);
        EXPECT_EQ(load(), c.expected);
        // The whole log is compared: even a missing or malformed file leaves just this one line
        // and no error.
        EXPECT_EQ(home.log(), "[info] read from " + home.settingsFile().toStdString() + "\n");
    }
}

TEST(ConfigStoreService, SavesChangeOnlyTheirOwnMembers) {
    ConfigStoreTestHome home;
    // Starts from a file in another layout, with a member the service does not know and with
    // AutoStart true, which the save of the account must keep.
    ConfigStoreTestHome::write(home.settingsFile(),
                               R"({"LastUserName":null,"Pwd":null,"AutoStart":true,"Extra":1})");

    QCoro::waitFor(
        ConfigStoreService::SaveUserNameAsync(QStringLiteral("13800138000"), QStringLiteral("pw")));
    const auto afterUser = load();
    ASSERT_TRUE(afterUser);
    EXPECT_TRUE(afterUser->AutoStart);
    EXPECT_EQ(afterUser->LastUserName, QStringLiteral("13800138000"));
    ASSERT_TRUE(afterUser->Pwd);
    // The password is checked by decrypting what was stored, not against fixed encrypted text.
    EXPECT_EQ(SimpleCrypto::Decrypt(*afterUser->Pwd), QStringLiteral("pw"));
    const QByteArray userBytes = *ConfigStoreTestHome::read(home.settingsFile());
    // The file must equal the text of the loaded values, so a save rewrites it in the service's
    // own layout and the member Extra is dropped.
    EXPECT_EQ(userBytes.toStdString(), afterUser->toJsonText());
    // The log shows the settings text with the password masked: beside the key file, the
    // encrypted password would be the password.
    LocalConfig logged = *afterUser;
    logged.Pwd = QStringLiteral("***");
    const std::string expectedLine =
        "[info] SaveUserNameAsync " + home.settingsFile().toStdString() + " -> " + logged.toJsonText() + "\n";
    EXPECT_NE(home.log().find(expectedLine), std::string::npos) << home.log();
    const QString log = QString::fromStdString(home.log());
    // Every "Pwd" entry in the log must be a masked one. Comparing the counts covers all lines,
    // not just the one expected above.
    EXPECT_EQ(log.count(QStringLiteral("\"Pwd\": ")), log.count(QStringLiteral("\"Pwd\": \"***\"")));

    QCoro::waitFor(ConfigStoreService::SaveAutoStart(false));
    // The expected file is the earlier one with a single word changed, so the stored password text
    // must stay the same byte for byte when only AutoStart is saved.
    QByteArray expected = userBytes;
    expected.replace("\"AutoStart\": true", "\"AutoStart\": false");
    EXPECT_EQ(ConfigStoreTestHome::read(home.settingsFile()), expected);

    // A second remembered sign-in replaces the account but keeps the choice just saved.
    QCoro::waitFor(
        ConfigStoreService::SaveUserNameAsync(QStringLiteral("13900139000"), QStringLiteral("密码")));
    const auto afterSecond = load();
    ASSERT_TRUE(afterSecond && afterSecond->Pwd);
    EXPECT_FALSE(afterSecond->AutoStart);
    EXPECT_EQ(afterSecond->LastUserName, QStringLiteral("13900139000"));
    EXPECT_EQ(SimpleCrypto::Decrypt(*afterSecond->Pwd), QStringLiteral("密码"));
}

TEST(ConfigStoreService, MalformedFileFailsEverySaveAndStaysUntouched) {
    ConfigStoreTestHome home;
    // Well-formed JSON whose AutoStart has the wrong type, so it loads as nothing. A save that
    // went on from default values would wipe out the name "keep me".
    const QByteArray malformed(R"({"AutoStart":"yes","LastUserName":"keep me"})");
    ConfigStoreTestHome::write(home.settingsFile(), malformed);

    // Both saves return without throwing; the log lines checked below are the only sign that they
    // failed.
    EXPECT_FALSE(runSave(ConfigStoreService::SaveAutoStart(true)));
    EXPECT_FALSE(
        runSave(ConfigStoreService::SaveUserNameAsync(QStringLiteral("13800138000"), QStringLiteral("p"))));

    EXPECT_EQ(ConfigStoreTestHome::read(home.settingsFile()), malformed);
    const std::string log = home.log();
    EXPECT_NE(log.find("[error] Failed to save localConfig auto-start=True\n"), std::string::npos);
    EXPECT_NE(log.find("[error] Failed to save localConfig userName=13800138000\n"), std::string::npos);
    EXPECT_EQ(log.find(" -> "), std::string::npos); // failed before serialising

    // A typed name cannot forge a line of its own.
    EXPECT_FALSE(runSave(
        ConfigStoreService::SaveUserNameAsync(QStringLiteral("138\n[ERR] forged"), QStringLiteral("p"))));
    // The line break in the name is logged as a backslash and an n, which keeps the forged text
    // inside the line it belongs to.
    EXPECT_NE(home.log().find("userName=138\\n[ERR] forged\n"), std::string::npos);
    EXPECT_EQ(home.log().find("\n[ERR] forged"), std::string::npos);
}

TEST(ConfigStoreService, FolderThatCannotBeCreatedFailsTheCallerBeforeAnyLog) {
    ConfigStoreTestHome home;
    // The config home is a regular file, so no folder can be made inside it.
    ConfigStoreTestHome::write(home.configHome(), "not a folder");

    // Unlike a malformed file, this failure does reach the caller as an exception.
    EXPECT_TRUE(runSave(ConfigStoreService::SaveAutoStart(true)));
    EXPECT_TRUE(
        runSave(ConfigStoreService::SaveUserNameAsync(QStringLiteral("13800138000"), QStringLiteral("p"))));
    // Not even the usual "[info] SaveAutoStart" line appears, so the folder has to be made before
    // anything is logged.
    EXPECT_EQ(home.log(), "");
}

TEST(ConfigStoreService, WriteFailingPartWayKeepsTheOldFile) {
    ConfigStoreTestHome home;
    QCoro::waitFor(ConfigStoreService::SaveAutoStart(true));
    const auto before = ConfigStoreTestHome::read(home.settingsFile());
    // Saving an account encrypts the password with this key. Were the key first written under the
    // limit, that write could fail instead and the settings write would never be tried.
    SimpleCrypto::MasterKey(); // the key exists before the limit

    {
        // 16 bytes is less than even the default settings text, so both saves run out of room
        // part-way. The block ends before the checks, which lifts the limit again.
        const FileSizeLimit limit(16);
        EXPECT_FALSE(runSave(
            ConfigStoreService::SaveUserNameAsync(QStringLiteral("13800138000"), QStringLiteral("pw"))));
        EXPECT_FALSE(runSave(ConfigStoreService::SaveAutoStart(false)));
    }

    EXPECT_EQ(ConfigStoreTestHome::read(home.settingsFile()), before);
    // Hidden files are listed as well, so a partly written temporary file left behind would be
    // noticed.
    EXPECT_EQ(QDir(ConfigStoreService::ConfigDir()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("settings.json")});
    EXPECT_NE(home.log().find("[error] Failed to save localConfig userName=13800138000\n"),
              std::string::npos);
    EXPECT_NE(home.log().find("[error] Failed to save localConfig auto-start=False\n"), std::string::npos);
}
