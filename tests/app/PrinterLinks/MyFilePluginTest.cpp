/*
 * Drives MyFilePlugin through a PluginManager as a connection would: a test fills in event
 * arguments, raises them and then reads the plugin's decision from the same object. Side effects
 * are collected in a CapturedLogger and in Seen. The handlers run on the protocol's thread pool,
 * while awaitOnPool blocks the test until the whole chain has ended. That wait is why the
 * arguments can be passed by reference and the results read without a lock.
 */
#include "app/PrinterLinks/FilePluginTestSupport.h"

#include "PrinterLinks/FileReceivedPluginEventArgs.h"
#include "PrinterLinks/MyFilePlugin.h"
#include "dmtp/plugins/EventArgs.h"
#include "dmtp/plugins/PluginManager.h"

#include <gmock/gmock.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace pelmo::dmtp;
using Pelmo::PrinterLinks::FileReceivedPluginEventArgs;
using Pelmo::PrinterLinks::MyFilePlugin;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// What the plugin handed on: its OnLog texts, the file-received events and its standard output.
struct Seen {
    // Guards the members below while handlers write to them from pool threads.
    std::mutex lock;
    std::vector<std::string> logTexts;
    std::vector<std::string> received;
    std::string standardOutput;
};

// Builds a fresh manager and plugin for each test, with the save folder set to a path that does
// not exist yet.
class FilePlugin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        folder = std::filesystem::path(temp.path().toStdString()) / "Documents" / "Pelmo";
        MyFilePlugin::Options options;
        // The folder is asked for through a function that refers to the fixture, so it must not be
        // called after the fixture is gone.
        options.saveFolder = [this] { return folder; };
        // The callbacks share ownership of Seen instead of referring to the fixture, so it lives
        // as long as they do.
        options.standardOutput = [seen = seen](std::string_view lines) {
            std::lock_guard guard(seen->lock);
            seen->standardOutput += lines;
        };
        plugin = manager->Emplace<MyFilePlugin>(log.logger(), options);
        plugin->SubscribeOnLog([seen = seen](const std::string& text) {
            std::lock_guard guard(seen->lock);
            seen->logTexts.push_back(text);
        });
        // Listens to the event the plugin itself raises for a received file; the sender has to be
        // the plugin, not null.
        manager->Add<MyFilePlugin>([seen = seen](std::shared_ptr<MyFilePlugin> sender,
                                                 FileReceivedPluginEventArgs& e) -> asio::awaitable<void> {
            EXPECT_NE(sender, nullptr);
            std::lock_guard guard(seen->lock);
            seen->received.push_back(e.FileName);
            co_return;
        });
    }

    // Sets nothing but the name; the other fields keep their defaults.
    static std::shared_ptr<RemoteFileInfo> fileInfo(std::string name) {
        auto info = std::make_shared<RemoteFileInfo>();
        info->Name = std::move(name);
        return info;
    }

    void transferring(FileTransferringEventArgs& e) {
        // An exception from a plugin is rethrown here, on the test's thread.
        awaitOnPool(manager->RaiseAsync<IDmtpFileTransferringPlugin>(nullptr, e));
    }
    void transferred(FileTransferredEventArgs& e) {
        awaitOnPool(manager->RaiseAsync<IDmtpFileTransferredPlugin>(nullptr, e));
    }

    QTemporaryDir temp;
    std::filesystem::path folder;
    CapturedLogger log;
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    std::shared_ptr<PluginManager> manager = std::make_shared<PluginManager>();
    std::shared_ptr<MyFilePlugin> plugin;
};

TEST_F(FilePlugin, PushIsPermittedIntoTheFolderCreatedOnFirstUseWithItsMetadataOnStandardOutput) {
    // Registering the plugin must not create the folder: only the first transfer does.
    ASSERT_FALSE(std::filesystem::exists(folder));
    FileTransferringEventArgs e;
    e.TransferType = TransferType::SmallPush;
    e.FileInfo = fileInfo("x/y/a.pdf");
    e.Metadata = std::make_shared<Metadata>(Metadata{{"k", "v"}, {"user", "张三"}, {"empty", std::nullopt}});

    transferring(e);

    EXPECT_TRUE(e.IsPermitted);
    // Just the last part of the peer's name is used, so "x/y/a.pdf" is saved as a.pdf directly in
    // the folder, while the log keeps the name as sent.
    EXPECT_EQ(e.SavePath, (folder / "a.pdf").string());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // The pairs keep the order they were given in, and one without a value is written with nothing
    // behind the equals sign.
    EXPECT_EQ(seen->standardOutput, "Key=k,Value=v\nKey=user,Value=张三\nKey=empty,Value=\n");
    EXPECT_THAT(log.text(), HasSubstr("请求Push文件，类型=SmallPush，文件名=x/y/a.pdf"));
}

TEST_F(FilePlugin, PeerTextsCannotForgeLinesOnStandardOutputOrInTheLog) {
    FileTransferringEventArgs e;
    e.FileInfo = fileInfo("a\nrequest forged.pdf");
    e.Metadata = std::make_shared<Metadata>(Metadata{{"k\nKey=forged", "v\r\x1b[2J"}});

    transferring(e);

    // Control characters come out as visible escapes: a line feed as \n, a carriage return as \r
    // and the escape character as \x1B. One pair therefore stays one line and cannot steer a
    // terminal.
    EXPECT_EQ(seen->standardOutput, "Key=k\\nKey=forged,Value=v\\r\\x1B[2J\n");
    EXPECT_THAT(log.text(), HasSubstr("文件名=a\\nrequest forged.pdf"));
    // The name on disk is treated differently from the logged one: the line feed becomes an
    // underscore.
    EXPECT_EQ(e.SavePath, (folder / "a_request forged.pdf").string());
}

TEST_F(FilePlugin, WithoutMetadataNothingIsWritten) {
    FileTransferringEventArgs e;
    e.FileInfo = fileInfo("a.pdf");
    transferring(e);
    EXPECT_TRUE(e.IsPermitted);
    EXPECT_EQ(seen->standardOutput, "");
}

TEST_F(FilePlugin, UnusableNamesAndMissingDescriptionsAreRefusedWithAReason) {
    struct Case {
        std::shared_ptr<RemoteFileInfo> info;
        std::string message;
    };
    // "a/" is refused because nothing follows the slash, and a RemoteFileInfo without a name
    // counts like an empty one. Only a missing description gets the other message.
    const std::vector<Case> cases{
        {fileInfo(""), "文件名无效"},
        {fileInfo(".."), "文件名无效"},
        {fileInfo("a/"), "文件名无效"},
        {fileInfo("a.pdf.dmtpfile"), "文件名无效"},
        {std::make_shared<RemoteFileInfo>(), "文件名无效"},
        {nullptr, "缺少文件信息"},
    };
    for (const Case& c : cases) {
        FileTransferringEventArgs e;
        e.FileInfo = c.info;
        transferring(e);
        EXPECT_FALSE(e.IsPermitted);
        EXPECT_EQ(e.Message, c.message);
        // A refusal leaves no path behind that a caller could write to.
        EXPECT_EQ(e.SavePath, std::nullopt);
    }
}

TEST_F(FilePlugin, PullsArePermittedOnlyInsideTheFolderWithTheirPathMadeAbsolute) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "a.pdf") << "scan";
    struct Case {
        std::string resource;
        std::optional<std::string> permitted;
    };
    // Relative names are resolved against the folder. In "sub/../../x" the first ".." cancels
    // "sub" and the second leaves the folder. "PelmoX" begins with the folder's own name, so
    // comparing the paths as plain strings would let it through.
    const std::vector<Case> cases{
        {(folder / "a.pdf").string(), (folder / "a.pdf").string()},
        {"a.pdf", (folder / "a.pdf").string()},
        {"/etc/passwd", std::nullopt},
        {"../x", std::nullopt},
        {"sub/../../x", std::nullopt},
        {(folder.parent_path() / "PelmoX" / "a").string(), std::nullopt},
    };
    for (const Case& c : cases) {
        FileTransferringEventArgs e;
        e.TransferType = TransferType::Pull;
        e.ResourcePath = c.resource;
        transferring(e);
        EXPECT_EQ(e.IsPermitted, c.permitted.has_value()) << c.resource;
        // A permitted path is replaced by its absolute form, while a refused one stays as the peer
        // sent it.
        EXPECT_EQ(e.ResourcePath, c.permitted.value_or(c.resource)) << c.resource;
        // Refused requests are logged as well as permitted ones.
        EXPECT_THAT(log.text(), HasSubstr("请求Pull文件，类型=Pull，文件名=" + c.resource));
    }
    FileTransferringEventArgs missing;
    missing.TransferType = TransferType::SmallPull;
    transferring(missing);
    EXPECT_FALSE(missing.IsPermitted);
    // The line feed belongs to the expected text: it proves that the logged name is empty, not
    // merely that the label is there.
    EXPECT_THAT(log.text(), HasSubstr("请求Pull文件，类型=SmallPull，文件名=\n"));
}

TEST_F(FilePlugin, ACompletedPushIsAnnouncedAndRaisedOnceAFailedOneOnlyLogged) {
    FileTransferredEventArgs done;
    done.TransferType = TransferType::Push;
    done.FileInfo = fileInfo("a.pdf");
    done.Result = Result::Success();
    transferred(done);

    FileTransferredEventArgs failed;
    failed.TransferType = TransferType::SmallPush;
    failed.FileInfo = fileInfo("b.pdf");
    failed.Result = Result::FromMessage("disk full");
    transferred(failed);

    // Both transfers have ended by now, so exactly one entry means that the failed push was not
    // announced.
    EXPECT_THAT(seen->logTexts, ElementsAre("文件传输完成"));
    EXPECT_THAT(seen->received, ElementsAre("a.pdf"));
    // The log, in contrast, has an end line for both, each with its result.
    EXPECT_THAT(log.text(),
                HasSubstr("结束Push文件，类型=Push，文件名=a.pdf，结果=" + Result::Success().ToString()));
    EXPECT_THAT(log.text(), HasSubstr("结束Push文件，类型=SmallPush，文件名=b.pdf，结果=" +
                                      Result::FromMessage("disk full").ToString()));
}

TEST_F(FilePlugin, EndedPullsAreLoggedAndDescriptionsMayBeMissing) {
    FileTransferredEventArgs pull;
    pull.TransferType = TransferType::Pull;
    // A pull is identified by its resource path, whereas a push takes its name from the file
    // description.
    pull.ResourcePath = "/x/a.pdf";
    pull.Result = Result::Success();
    transferred(pull);

    // Neither a description nor a path is set, so the plugin has to log an empty name instead of
    // reading through a null pointer.
    FileTransferredEventArgs bare;
    bare.TransferType = TransferType::Push;
    bare.Result = Result::FromMessage("refused");
    transferred(bare);
    FileTransferredEventArgs barePull;
    barePull.TransferType = TransferType::SmallPull;
    barePull.Result = Result::Success();
    transferred(barePull);

    EXPECT_THAT(log.text(),
                HasSubstr("结束Pull文件，类型=Pull，文件名=/x/a.pdf，结果=" + Result::Success().ToString()));
    EXPECT_THAT(log.text(), HasSubstr("结束Push文件，类型=Push，文件名=，结果="));
    EXPECT_THAT(log.text(), HasSubstr("结束Pull文件，类型=SmallPull，文件名=，结果="));
    // Even a successful pull raises no file-received event, since nothing was saved on this side.
    EXPECT_THAT(seen->received, IsEmpty());
}

TEST_F(FilePlugin, RoutingIsPermittedAndLogged) {
    RouterPackage package;
    PackageRouterEventArgs e(RouteType::PullFile(), package);
    awaitOnPool(manager->RaiseAsync<IDmtpRoutingPlugin>(nullptr, e));
    EXPECT_TRUE(e.IsPermitted);
    EXPECT_THAT(log.text(), HasSubstr("路由类型：" + RouteType::PullFile().ToString()));
}

TEST_F(FilePlugin, AFolderThatCannotBeCreatedFailsTheRaiseAndNothingCompletes) {
    std::filesystem::create_directories(folder.parent_path());
    // A regular file at the folder's path makes creating the directory fail.
    std::ofstream(folder) << "a file where the folder should be";
    FileTransferringEventArgs e;
    e.FileInfo = fileInfo("a.pdf");

    // The exception passes out of the plugin, through the manager and the future, and keeps its
    // type.
    EXPECT_THROW(transferring(e), std::filesystem::filesystem_error);
    EXPECT_EQ(e.SavePath, std::nullopt);
    EXPECT_THAT(seen->logTexts, IsEmpty());
    EXPECT_THAT(seen->received, IsEmpty());
}

TEST_F(FilePlugin, LaterPluginsRunAfterIt) {
    // Written on a pool thread but read only after the raise has ended, so it needs no lock.
    int later = 0;
    manager->Add<IDmtpFileTransferringPlugin>(
        [&later](FileTransferringEventArgs& e) -> asio::awaitable<void> {
            ++later;
            // The plugin was registered first, in SetUp, so its permission is already visible
            // here. This handler runs at all only because the plugin passes the event on.
            EXPECT_TRUE(e.IsPermitted);
            co_await e.InvokeNext();
        });
    FileTransferringEventArgs e;
    e.FileInfo = fileInfo("a.pdf");
    transferring(e);
    EXPECT_EQ(later, 1);
}

} // namespace
