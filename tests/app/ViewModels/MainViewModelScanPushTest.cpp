// Scans pushed by a printer over the links that the main view model opens at sign-in.
#include "app/PrinterLinks/HeldPrinterConnection.h"
#include "app/PrinterLinks/PrinterLinksFixture.h"
#include "app/PrinterLinks/SimPush.h"
#include "app/Services/ConfigStoreTestHome.h"

#include "Core/App.h"

#include <gmock/gmock.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

using pelmo::printersim::SimRecord;
using Pelmo::ViewModels::MainViewModel;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kSuccess = 1;
constexpr std::uint8_t kException = 4;
constexpr std::uint8_t kRefused = 12;
constexpr std::uint8_t kUnfinished = 25;

class ScanPushes : public PrinterLinksFixture {
protected:
    void SetUp() override {
        PrinterLinksFixture::SetUp();
        printerLinks.filePlugin.standardOutput = [lines = standardOutput](std::string_view text) {
            std::lock_guard guard(lines->lock);
            lines->text += text;
        };
        recreateViewModel();
    }

    // The sign-in as the window runs it, answered at once; returns once its links are open.
    void signIn(qint64 userId, const QString& name, const QString& host) {
        storeSignIn(userId, name, host);
        QSignalSpy finished(vm.get(), &MainViewModel::ConnectToServerFinished);
        dialogs.answerImmediately(QVariant(true));
        QCoro::waitFor(vm->ShowLoginAsync(QStringLiteral("")));
        dialogs.answerImmediately(std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    }

    std::string read(const std::string& name) const {
        std::ifstream in(scansFolder() / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    void write(const std::string& name, const std::string& content) const {
        std::filesystem::create_directories(scansFolder());
        std::ofstream(scansFolder() / name, std::ios::binary) << content;
    }

    std::set<std::string> namesIn(const std::filesystem::path& folder) const {
        std::set<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            names.insert(entry.path().filename().string());
        return names;
    }

    std::string printed() {
        std::lock_guard guard(standardOutput->lock);
        return standardOutput->text;
    }

    static std::size_t count(const std::string& text, const std::string& part) {
        std::size_t found = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            ++found;
        return found;
    }

    struct Lines {
        std::mutex lock;
        std::string text;
    };
    std::shared_ptr<Lines> standardOutput = std::make_shared<Lines>();
    LogCapture mainLog;
};

enum class Kind { Small, Sectioned };

template <class Peer> std::optional<std::uint8_t> pushWhole(SimPush& push, Peer& peer, Kind kind) {
    return kind == Kind::Small ? push.small(peer) : push.sectioned(peer);
}

class EachPushKind : public ScanPushes, public ::testing::WithParamInterface<Kind> {};

TEST_P(EachPushKind, IsStoredUnderItsLastComponentInAFolderCreatedOnTheFirstPushAndLogged) {
    auto& printer = startPrinter("127.0.0.5");
    signIn(42, "Zhang", "127.0.0.5");
    ASSERT_EQ(vm->clients().size(), 1u);
    ASSERT_FALSE(std::filesystem::exists(scansFolder()));

    SimPush first("a.pdf", "first scan, in sections", pelmo::dmtp::Metadata{{"k", "v"}, {"page", "1"}});
    EXPECT_EQ(pushWhole(first, printer, GetParam()), kSuccess) << first.message();
    EXPECT_EQ(read("a.pdf"), "first scan, in sections");
    EXPECT_EQ(printed(), "Key=k,Value=v\nKey=page,Value=1\n");
    ASSERT_TRUE(waitUntil([&] { return mainLog.contains("OnFileReceived: a.pdf"); }));
    EXPECT_TRUE(mainLog.contains("[info] OnFilePluginComplete: 文件传输完成\n"));
    EXPECT_TRUE(mainLog.contains("[info] OnFileReceived: a.pdf\n"));

    SimPush second("scans\\x/b.pdf", "second");
    EXPECT_EQ(pushWhole(second, printer, GetParam()), kSuccess) << second.message();
    EXPECT_EQ(read("b.pdf"), "second");
    EXPECT_EQ(namesIn(scansFolder()), (std::set<std::string>{"a.pdf", "b.pdf"}));
    ASSERT_TRUE(waitUntil([&] { return count(mainLog.text(), "文件传输完成") == 2; }));
    EXPECT_THAT(dmtpLog.text(), HasSubstr("结束Push文件"));
}

INSTANTIATE_TEST_SUITE_P(Pushes, EachPushKind, ::testing::Values(Kind::Small, Kind::Sectioned),
                         [](const auto& info) { return info.param == Kind::Small ? "Small" : "Sectioned"; });

TEST_F(ScanPushes, AnEarlierScanIsReplacedOnlyByACompletePush) {
    auto& printer = startPrinter("127.0.0.5");
    signIn(42, "Zhang", "127.0.0.5");
    write("a.pdf", "earlier scan");

    // Under way, and then ended with sections missing: the earlier scan stays.
    SimPush partial("a.pdf", "a newer scan that never arrives whole");
    ASSERT_EQ(partial.announce(printer), kSuccess);
    ASSERT_EQ(partial.sections(printer, 0, 2), kSuccess);
    EXPECT_EQ(read("a.pdf"), "earlier scan");
    EXPECT_EQ(partial.finish(printer), kUnfinished);
    EXPECT_EQ(read("a.pdf"), "earlier scan");

    // A small push whose write fails part-way leaves neither a broken scan nor its
    // temporary file.
    {
        FileSizeLimit limit(1024);
        SimPush tooBig("a.pdf", std::string(4096, 'x'));
        EXPECT_EQ(tooBig.small(printer), kException);
    }
    EXPECT_EQ(read("a.pdf"), "earlier scan");
    for (const std::string& name : namesIn(scansFolder()))
        EXPECT_THAT(name, Not(HasSubstr(".dmtpsmall")));
    EXPECT_FALSE(mainLog.contains("文件传输完成"));
    EXPECT_FALSE(mainLog.contains("OnFileReceived"));

    SimPush complete("a.pdf", "the newer scan, whole");
    EXPECT_EQ(complete.sectioned(printer), kSuccess) << complete.message();
    EXPECT_EQ(read("a.pdf"), "the newer scan, whole");

    // A small push replaces the file by renaming a complete one over it: a reader of the
    // earlier file still reads it whole.
    std::ifstream reader(scansFolder() / "a.pdf", std::ios::binary);
    SimPush small("a.pdf", "the newest scan");
    EXPECT_EQ(small.small(printer), kSuccess);
    EXPECT_EQ(read("a.pdf"), "the newest scan");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "the newer scan, whole");
    EXPECT_TRUE(waitUntil([&] { return count(mainLog.text(), "文件传输完成") == 2; }));
}

TEST_F(ScanPushes, RefusedNamesAreAnsweredAsRefusedAndNothingIsWritten) {
    auto& printer = startPrinter("127.0.0.5");
    signIn(42, "Zhang", "127.0.0.5");
    const std::filesystem::path documentsFolder = scansFolder().parent_path();
    const std::vector<std::pair<SimPush, std::string>> cases{
        {SimPush("..", "x"), "文件名无效"},
        {SimPush("a/", "x"), "文件名无效"},
        {SimPush("", "x"), "文件名无效"},
        {SimPush("a.pdf.dmtpfile", "x"), "文件名无效"},
        {SimPush("a.pdf", "x").withoutFileInfo(), "缺少文件信息"},
    };
    for (auto [push, message] : cases) {
        EXPECT_EQ(push.small(printer), kRefused);
        EXPECT_EQ(push.message(), message);
        EXPECT_EQ(push.announce(printer), kRefused);
        EXPECT_EQ(push.message(), message);
    }
    EXPECT_THAT(namesIn(documentsFolder), IsEmpty());
    EXPECT_FALSE(mainLog.contains("文件传输完成"));
    EXPECT_FALSE(mainLog.contains("OnFileReceived"));
}

TEST_F(ScanPushes, APushWhosePluginFailsIsAnsweredWithTheErrorAndNeverCompletes) {
    auto& printer = startPrinter("127.0.0.5");
    signIn(42, "Zhang", "127.0.0.5");
    // A file where the scans folder should be: the folder cannot be made.
    std::ofstream(scansFolder()) << "not a folder";

    SimPush small("a.pdf", "scan");
    EXPECT_EQ(small.small(printer), kException);
    SimPush sectioned("b.pdf", "scan");
    EXPECT_EQ(sectioned.announce(printer), kException);

    ASSERT_TRUE(waitUntil([&] { return dmtpLog.contains("结束Push文件，类型=SmallPush"); }));
    EXPECT_FALSE(mainLog.contains("文件传输完成"));
    EXPECT_FALSE(mainLog.contains("OnFileReceived"));
    EXPECT_TRUE(std::filesystem::is_regular_file(scansFolder()));
}

TEST_F(ScanPushes, APushInFlightCompletesAcrossASecondSignInOfTheSameUser) {
    auto& printer = startPrinter("127.0.0.5");
    signIn(42, "Zhang", "127.0.0.5");
    SimPush push("a.pdf", "begun before the second sign-in");
    ASSERT_EQ(push.announce(printer), kSuccess);
    ASSERT_EQ(push.sections(printer, 0, 3), kSuccess);
    const auto earlier = HeldPrinterConnection::holdNewest(printer);
    ASSERT_NE(earlier, nullptr);

    signIn(42, "Zhang", "127.0.0.5");
    ASSERT_EQ(vm->clients().size(), 2u);
    ASSERT_EQ(printer.Record().connections, 2);

    EXPECT_EQ(push.sections(*earlier, 3, push.sectionCount()), kSuccess) << push.message();
    EXPECT_EQ(push.finish(*earlier), kSuccess) << push.message();
    EXPECT_EQ(read("a.pdf"), "begun before the second sign-in");
    EXPECT_TRUE(waitUntil([&] { return mainLog.contains("OnFileReceived: a.pdf"); }));
    EXPECT_TRUE(mainLog.contains("OnFilePluginComplete: 文件传输完成"));
    EXPECT_FALSE(earlier->closed());
    EXPECT_THAT(printer.Record().closes, IsEmpty());
}

TEST_F(ScanPushes, AnotherUsersSignInClosesTheOldLinkAndItsPushDoesNotLand) {
    auto& printer = startPrinter("127.0.0.5");
    signIn(42, "Zhang", "127.0.0.5");
    SimPush push("a.pdf", "the earlier user's scan");
    ASSERT_EQ(push.announce(printer), kSuccess);
    ASSERT_EQ(push.sections(printer, 0, 2), kSuccess);
    const auto earlier = HeldPrinterConnection::holdNewest(printer);
    ASSERT_NE(earlier, nullptr);

    signIn(43, "Li", "127.0.0.5");

    ASSERT_TRUE(waitUntil([&] { return earlier->closed(); }));
    const SimRecord record = printer.Record();
    ASSERT_EQ(record.closes.size(), 1u);
    EXPECT_EQ(record.closes[0].connection, 0);
    EXPECT_EQ(push.sections(*earlier, 2, push.sectionCount()), std::nullopt);
    EXPECT_EQ(push.finish(*earlier), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(scansFolder() / "a.pdf"));
    EXPECT_FALSE(mainLog.contains("文件传输完成"));

    // The new user's scans land.
    SimPush theirs("b.pdf", "the new user's scan");
    EXPECT_EQ(theirs.small(printer), kSuccess);
    EXPECT_EQ(read("b.pdf"), "the new user's scan");
    EXPECT_EQ(printer.Record().handshakes.back().metadata->Find("UserId")->value_or(""), "43");
}

// The protocol's threads stop for good, so the exit runs in a child process of its own.
TEST_F(ScanPushes, ExitWithAPushInFlightClosesTheLinksAndTheScanDoesNotLand) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    startPrinter("127.0.0.5");
    EXPECT_EXIT(
        {
            clientSet = Pelmo::PrinterLinks::DmtpClientSet::process();
            recreateViewModel();
            signIn(42, "Zhang", "127.0.0.5");
            auto& printer = *printers.at("127.0.0.5");
            write("a.pdf", "earlier scan");
            const auto clients = vm->clients();
            std::string problem = clients.size() == 1 ? "" : "not connected; ";
            SimPush push("a.pdf", std::string(64 * 1024, 'n'), {}, 64);
            // A section under way when the links close may stay unanswered until the process ends.
            push.withTimeout(500ms);
            if (push.announce(printer) != kSuccess)
                problem += "not announced; ";
            // The printer goes on sending sections while the program exits.
            std::atomic<bool> sending{true};
            std::atomic<int> sent{0};
            std::thread sender([&] {
                for (std::size_t index = 0; index < push.sectionCount() && sending; ++index) {
                    if (push.sections(printer, index, index + 1) != kSuccess)
                        break;
                    ++sent;
                }
            });
            if (!waitUntil([&] { return sent >= 3; }))
                problem += "no sections sent; ";
            Pelmo::App::closePrinterLinks();
            sending = false;
            sender.join();
            for (const auto& client : clients)
                if (client->Online())
                    problem += "a link still online; ";
            if (read("a.pdf") != "earlier scan")
                problem += "the earlier scan was replaced; ";
            if (mainLog.contains("文件传输完成"))
                problem += "completed; ";
            vm.reset();
            QCoreApplication::processEvents();
            std::fprintf(stderr, "%s\n", problem.empty() ? "closed in order" : problem.c_str());
            std::fflush(stderr);
            std::_Exit(problem.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "closed in order");
}

} // namespace
