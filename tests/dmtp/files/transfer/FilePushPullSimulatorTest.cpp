// The client's file transfer end to end: the printer simulator pushes and pulls with its own
// records and checks every reply, while a plugin of the test permits the transfers into a
// temporary folder. What lands on disk, what the plugins hear and what the printer sees.
#include "dmtp/files/transfer/PrinterSimFolderFixture.h"

#include "SimFileSource.h"
#include "SimScript.h"
#include "SimTransfer.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace pelmo::printersim::test {
namespace {

namespace fs = std::filesystem;

// Copied out of the event while the plugin's lock is held, so a test can read it after the event
// arguments are gone.
struct SeenTransferred {
    dmtp::TransferType type = dmtp::TransferType::Push;
    dmtp::Result result;
    std::optional<std::string> savePath;
};

// What the application's file plugin does, in its simplest form: pushes are saved under
// the file's name in one folder, pulls read from there; `refusal` refuses everything.
class FolderPlugin {
public:
    explicit FolderPlugin(fs::path folder) : folder_(std::move(folder)) {}

    // Both handlers hold a bare this, so the plugin has to outlive the client it is registered
    // with; the fixture keeps it in plugin_ for that.
    void Register(dmtp::PluginManager& manager) {
        manager.Add<dmtp::IDmtpFileTransferringPlugin>(
            [this](dmtp::FileTransferringEventArgs& e) -> asio::awaitable<void> {
                // The decision is made before InvokeNext, so the plugins after this one already
                // see it.
                Decide(e);
                co_await e.InvokeNext();
            });
        manager.Add<dmtp::IDmtpFileTransferredPlugin>(
            [this](dmtp::FileTransferredEventArgs& e) -> asio::awaitable<void> {
                {
                    // The lock ends with this block, before the co_await below. Held across it,
                    // the mutex would stay locked while the coroutine is suspended, and
                    // Transferred could not read the list.
                    std::lock_guard lock(mutex_);
                    transferred_.push_back({e.TransferType, e.Result, e.SavePath});
                }
                changed_.notify_all();
                co_await e.InvokeNext();
            });
    }

    // The refusal stays on for the rest of the test, so call this before the transfer it is meant
    // for. A null message refuses without giving a reason.
    void Refuse(std::optional<std::string> message) {
        std::lock_guard lock(mutex_);
        refusing_ = true;
        refusal_ = std::move(message);
    }

    // The transferred events so far, once there are at least `count`.
    std::vector<SeenTransferred> Transferred(std::size_t count) {
        // After ten seconds this returns whatever has been seen, be it too few, so callers assert
        // the size before they index. It may also return more than `count`, which is why they
        // compare for equality.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [&] { return transferred_.size() >= count; });
        return transferred_;
    }

private:
    void Decide(dmtp::FileTransferringEventArgs& e) {
        std::lock_guard lock(mutex_);
        // IsPermitted is left as it came and only the reason is filled in; no path is set either.
        if (refusing_) {
            e.Message = refusal_;
            return;
        }
        e.IsPermitted = true;
        // Both kinds of push are saved under the announced Name, not under the path the printer
        // asked for: Name "scan.pdf" gives folder_/scan.pdf. Any other type is taken as a pull,
        // whose requested path is looked up below the folder.
        if (e.TransferType == dmtp::TransferType::Push || e.TransferType == dmtp::TransferType::SmallPush) {
            e.SavePath =
                (folder_ / (e.FileInfo && e.FileInfo->Name ? *e.FileInfo->Name : "unnamed")).string();
        } else {
            e.ResourcePath = (folder_ / e.ResourcePath.value_or("")).string();
        }
    }

    const fs::path folder_;
    // Guards the two refusal fields and the list, which the test and the handlers both touch.
    // folder_ is const and needs no lock.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool refusing_ = false;
    std::optional<std::string> refusal_;
    std::vector<SeenTransferred> transferred_;
};

// The same generator feeds the pushes built by PushOf, so the expected bytes are computed anew
// from the length instead of being kept from the push.
std::vector<std::uint8_t> Pattern(std::int64_t length) {
    return SimFileSource::Pattern(length).Read(0, length);
}

class FilePushPullSimulatorTest : public PrinterSimFolderFixture {
protected:
    void SetUp() override {
        // The base goes first because the plugin copies folder_ on construction. A new plugin for
        // each test also starts with no events and no refusal.
        PrinterSimFolderFixture::SetUp();
        plugin_ = std::make_shared<FolderPlugin>(folder_);
    }

    // Tests with a script set it before they call this, since the simulator starts on it after the
    // handshake. The returned client is needed only by tests that connect again.
    dmtp::TcpDmtpClient& Connect() {
        return ConnectWith([plugin = plugin_](dmtp::PluginManager& manager) { plugin->Register(manager); });
    }

    static SimPush PushOf(std::string name, std::int64_t length, std::int32_t sectionSize) {
        SimPush push;
        push.source = SimFileSource::Pattern(length);
        // Built before the name is moved away on the next line. The directory differs from folder_
        // on purpose: a file found in folder_ shows that the plugin chose the place.
        push.path = "/printer/asks/for/" + name;
        push.name = std::move(name);
        push.sectionSize = sectionSize;
        push.metadata = dmtp::Metadata{{"UserId", "7"}};
        push.timeout = 5s;
        return push;
    }

    // A file that cannot be opened gives an empty vector, just as an empty file does; use
    // fs::exists where the difference matters.
    std::vector<std::uint8_t> Saved(const std::string& name) const {
        std::ifstream in(folder_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // The stream is flushed and closed on return, so a pull may ask for the file straight away.
    void Place(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        std::ofstream out(folder_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    static std::string Describe(const SimTransferOutcome& outcome) {
        std::string text = outcome.stage + " status " + std::to_string(outcome.status) + " " +
                           outcome.message.value_or("(null)");
        for (const auto& fault : outcome.faults) {
            text += "; " + fault;
        }
        return text;
    }

    std::shared_ptr<FolderPlugin> plugin_;
};

TEST_F(FilePushPullSimulatorTest, ASmallPushIsSavedWholeAndOnlyItsPathComesBack) {
    Connect();
    // A section size of 0 asks for the small push, in which the file travels whole; the event type
    // checked below confirms it.
    auto push = PushOf("scan.pdf", 70'000, 0);
    const auto outcome = simulator_->Push(push);

    ASSERT_TRUE(outcome.ok) << Describe(outcome);
    EXPECT_EQ(outcome.path, (folder_ / "scan.pdf").string());
    EXPECT_EQ(Saved("scan.pdf"), Pattern(70'000));
    // The event may come after the printer has its reply, so it is waited for and not just read.
    const auto transferred = plugin_->Transferred(1);
    ASSERT_EQ(transferred.size(), 1u);
    EXPECT_EQ(transferred[0].type, dmtp::TransferType::SmallPush);
    EXPECT_EQ(transferred[0].result.Code, dmtp::ResultCode::Success);
    EXPECT_EQ(transferred[0].savePath, (folder_ / "scan.pdf").string());
    EXPECT_TRUE(simulator_->Record().protocolErrors.empty());
}

TEST_F(FilePushPullSimulatorTest, SectionedPushesArriveWhole) {
    struct Case {
        const char* name;
        std::int64_t length;
        std::int32_t sectionSize;
        int window;
    };
    // The last section of an exact multiple, and the only one of an empty file, is empty.
    const Case cases[] = {
        {"short-tail.bin", 10, 4, 1},
        {"exact-multiple.bin", 12, 4, 1},
        {"empty.bin", 0, 4, 1},
        {"large.bin", 1'048'576 + 17, 65'536, 1},
        {"pipelined.bin", 1'048'576, 65'536, 4},
        // Sections large enough to be written while their frames arrive.
        {"written-as-it-comes.bin", 3 * 524'288 + 5, 524'288, 1},
    };
    Connect();
    // The cases share one connection and one plugin, whose list keeps growing. This is the total
    // expected so far, so the new event is the last one and a surplus event fails the size check.
    std::size_t ended = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto push = PushOf(c.name, c.length, c.sectionSize);
        push.window = c.window;
        const auto outcome = simulator_->Push(push);
        ASSERT_TRUE(outcome.ok) << Describe(outcome);
        // Whole sections plus one for the rest, which may be empty: 10 / 4 + 1 = 3 sections of 4,
        // 4 and 2 bytes; 12 / 4 + 1 = 4, the last of 0 bytes; 0 / 4 + 1 = 1. The large file takes
        // 17, the last holding 17 bytes.
        EXPECT_EQ(outcome.sectionsAcknowledged, c.length / c.sectionSize + 1);
        EXPECT_EQ(outcome.bytesMoved, c.length);
        EXPECT_EQ(Saved(c.name), Pattern(c.length));
        const auto transferred = plugin_->Transferred(++ended);
        ASSERT_EQ(transferred.size(), ended);
        EXPECT_EQ(transferred.back().type, dmtp::TransferType::Push);
        EXPECT_EQ(transferred.back().result.Code, dmtp::ResultCode::Success)
            << transferred.back().result.Message;
        EXPECT_EQ(transferred.back().savePath, (folder_ / c.name).string());
    }
    EXPECT_TRUE(simulator_->Record().protocolErrors.empty());
}

TEST_F(FilePushPullSimulatorTest, APushDroppedMidwayResumesOnTheNextConnection) {
    struct Case {
        const char* name;
        std::int64_t length;
        int dropAfter;
    };
    // Dropped after the first section; after every non-empty section of an exact multiple,
    // so that only its empty last section is left; and an empty file right after its
    // announcement.
    const Case cases[] = {
        {"midway.bin", 10, 1},
        {"exact-multiple.bin", 12, 3},
        {"empty.bin", 0, 0},
    };
    auto& client = Connect();
    // Close events add up over the cases, so each round waits for one more than the round before;
    // a fixed 1 would be met at once from the second case on.
    int closes = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto push = PushOf(c.name, c.length, 4);
        push.dropAfterSections = c.dropAfter;
        const auto dropped = simulator_->Push(push);
        EXPECT_EQ(dropped.stage, "dropped") << Describe(dropped);
        EXPECT_EQ(dropped.sectionsAcknowledged, c.dropAfter);
        // The client must have noticed the loss before it is told to connect again, or the new
        // connection would race with the old one's end.
        ASSERT_TRUE(events_->WaitForCount("closed", ++closes));
        // Nothing is in place until the push completes.
        EXPECT_FALSE(fs::exists(folder_ / c.name));

        Await(client.ConnectAsync(5000ms));
        // The same push is sent again, so the drop has to be switched off or the resumed push
        // would be cut too.
        push.dropAfterSections.reset();
        // Sections count from 0, so the number acknowledged is also the index of the next one:
        // after one section of 4 bytes, the push goes on with section 1 at byte 4.
        push.continuationIndex = dropped.sectionsAcknowledged;
        const auto resumed = simulator_->Push(push);
        ASSERT_TRUE(resumed.ok) << Describe(resumed);
        // Only what was left is counted: 10 / 4 + 1 - 1 = 2, 12 / 4 + 1 - 3 = 1, and 0 / 4 + 1 - 0
        // = 1.
        EXPECT_EQ(resumed.sectionsAcknowledged, c.length / 4 + 1 - c.dropAfter);
        EXPECT_EQ(Saved(c.name), Pattern(c.length));
    }
    // Six pushes but three events: a dropped push raises none, and its resumption raises one when
    // it finishes.
    const auto transferred = plugin_->Transferred(3);
    ASSERT_EQ(transferred.size(), 3u);
    for (const auto& seen : transferred) {
        EXPECT_EQ(seen.result.Code, dmtp::ResultCode::Success) << seen.result.Message;
    }
}

TEST_F(FilePushPullSimulatorTest, APushCutWithSectionsInFlightLeavesALinkThatComesBack) {
    // The printer's own script: four sections in flight, the link cut after one to three
    // acknowledged ones, so that the client still owes answers when the peer is gone.
    const auto source = folder_ / "printer-side.bin";
    {
        // The inner block closes the stream before the script is parsed, as a push step needs its
        // source file on disk by then.
        const auto bytes = Pattern(64 * 1024);
        std::ofstream out(source, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The source lies in the folder the client saves to, so as= gives the saved file another name.
    // The 64 KiB make 16 full sections of 4096 bytes, so a drop after at most 3 leaves plenty
    // unsent with a window of 4.
    const auto script = [&](int dropAfter) {
        return SimScript::Parse("push " + source.string() + " sections=4096 window=4 drop-after=" +
                                std::to_string(dropAfter) + " as=cut.bin");
    };
    constexpr int kRounds = 8;
    // Set before connecting, so that the first connection already runs it; likewise each later
    // script is set before its ConnectAsync.
    simulator_->SetAfterHandshake(script(1));
    auto& client = Connect();
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(events_->WaitForCount("closed", round));
        EXPECT_FALSE(client.Online());
        // The last round only waits for its close, which keeps connections and transfers both at
        // kRounds.
        if (round < kRounds) {
            // The drop point for the next round: round 1 sets 2, round 2 sets 3, round 3 sets 1
            // again.
            simulator_->SetAfterHandshake(script(round % 3 + 1));
            Await(client.ConnectAsync(5000ms));
        }
    }
    const auto record = simulator_->Record();
    ASSERT_EQ(record.transfers.size(), static_cast<std::size_t>(kRounds));
    for (int round = 1; round <= kRounds; ++round) {
        EXPECT_EQ(record.transfers[round - 1].stage, "dropped") << Describe(record.transfers[round - 1]);
        // The first script drops after 1, and the loop sets the rest a round ahead, so rounds 1 to
        // 8 give 1, 2, 3, 1, 2, 3, 1, 2.
        EXPECT_EQ(record.transfers[round - 1].sectionsAcknowledged, (round - 1) % 3 + 1);
    }
    // The printer cut every one of these links, so no close may be reported as the client's own
    // doing.
    for (const auto& event : events_->All()) {
        EXPECT_FALSE(event.kind == "closed" && event.manual);
    }
}

TEST_F(FilePushPullSimulatorTest, AResumeBeyondWhatTheClientHoldsIsRefusedWithTheHandle) {
    auto& client = Connect();
    auto push = PushOf("gap.bin", 40, 4);
    // The client is left with two sections, 8 of the 40 bytes.
    push.dropAfterSections = 2;
    ASSERT_EQ(simulator_->Push(push).stage, "dropped");
    ASSERT_TRUE(events_->WaitForCount("closed", 1));
    Await(client.ConnectAsync(5000ms));

    push.dropAfterSections.reset();
    // Section 5 would start at byte 20, leaving bytes 8 to 19 missing. The client has to refuse at
    // the announcement, before a section is sent.
    push.continuationIndex = 5;
    const auto outcome = simulator_->Push(push);
    EXPECT_EQ(outcome.stage, "info");
    EXPECT_EQ(outcome.status, 4);
    EXPECT_EQ(outcome.message, "续传文件长度错误");
    EXPECT_NE(outcome.resourceHandle, 0);
    EXPECT_FALSE(fs::exists(folder_ / "gap.bin"));
}

TEST_F(FilePushPullSimulatorTest, PullsReadTheClientsFileWholeAndInSections) {
    Place("short-tail.bin", Pattern(10));
    Place("exact-multiple.bin", Pattern(12));
    Place("large.bin", Pattern(300'001));
    Connect();

    // No section size is set, so this is a small pull, as the event type below confirms. The path
    // is relative because the plugin puts the folder in front of it.
    SimPull small;
    small.path = "large.bin";
    small.timeout = 5s;
    auto outcome = simulator_->Pull(small);
    ASSERT_TRUE(outcome.ok) << Describe(outcome);
    EXPECT_EQ(outcome.bytes, Pattern(300'001));
    ASSERT_TRUE(outcome.fileInfo);
    EXPECT_EQ(outcome.fileInfo->name, "large.bin");
    EXPECT_EQ(outcome.fileInfo->fullName, (folder_ / "large.bin").string());
    const auto transferred = plugin_->Transferred(1);
    ASSERT_EQ(transferred.size(), 1u);
    EXPECT_EQ(transferred[0].type, dmtp::TransferType::SmallPull);
    EXPECT_EQ(transferred[0].result.Code, dmtp::ResultCode::Success);

    const std::pair<const char*, std::int64_t> files[] = {
        {"short-tail.bin", 10}, {"exact-multiple.bin", 12}, {"large.bin", 300'001}};
    for (const auto& [name, length] : files) {
        SCOPED_TRACE(name);
        SimPull pull;
        pull.path = name;
        // Small sections test the boundaries of the two short files; with 4 bytes the large one
        // would need 75,001 requests.
        pull.sectionSize = length > 100 ? 65'536 : 4;
        pull.timeout = 5s;
        outcome = simulator_->Pull(pull);
        ASSERT_TRUE(outcome.ok) << Describe(outcome);
        // As with pushes, one section follows the full ones: 10 bytes give 3, 12 give 4 with an
        // empty last one, and 300,001 give 5.
        EXPECT_EQ(outcome.sectionsAcknowledged, length / pull.sectionSize + 1);
        EXPECT_EQ(outcome.bytes, Pattern(length));
        ASSERT_TRUE(outcome.fileInfo);
        EXPECT_EQ(outcome.fileInfo->length, length);
    }
    // A sectioned pull raises only the finished responder's event.
    const auto all = plugin_->Transferred(4);
    // One small pull and three sectioned ones, so a second event for any of them would show here.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[3].type, dmtp::TransferType::Pull);
    EXPECT_EQ(all[3].result.Code, dmtp::ResultCode::Success);
    EXPECT_TRUE(simulator_->Record().protocolErrors.empty());
}

TEST_F(FilePushPullSimulatorTest, ThePrinterSeesEachFailureInTheReplyItWasSent) {
    Place("empty.bin", {});
    Connect();
    struct Case {
        const char* what;
        std::function<SimTransferOutcome()> run;
        const char* stage;
        std::uint8_t status;
    };
    // Runs only when the loop calls the case, so the trace names the case that failed. The entries
    // capture this lambda by reference and must not outlive it.
    auto pull = [this](std::string path, std::int32_t sectionSize) {
        SimPull request;
        request.path = std::move(path);
        request.sectionSize = sectionSize;
        request.timeout = 5s;
        return simulator_->Pull(request);
    };
    const Case cases[] = {
        {"small pull of a missing file", [&] { return pull("missing.bin", 0); }, "small", 20},
        {"sectioned pull of a missing file", [&] { return pull("missing.bin", 4); }, "info", 20},
        {"small pull of an empty file", [&] { return pull("empty.bin", 0); }, "small", 27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto outcome = c.run();
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.stage, c.stage);
        EXPECT_EQ(outcome.status, c.status) << Describe(outcome);
        // Only the missing file is checked for its path: the reply names the full path the plugin
        // chose, not the bare name the printer sent.
        if (c.status == 20) {
            EXPECT_EQ(outcome.path, (folder_ / "missing.bin").string());
        }
    }

    // Cancelled by the printer after every section went through: the file is in place and
    // the reply says success, while the plugins hear of a cancelled transfer.
    auto cancelled = PushOf("cancelled.bin", 10, 4);
    cancelled.finishedCode = 6;
    const auto outcome = simulator_->Push(cancelled);
    EXPECT_TRUE(outcome.ok) << Describe(outcome);
    EXPECT_EQ(Saved("cancelled.bin"), Pattern(10));
    // Four transfers, three events: the sectioned pull failed at its announcement and never
    // reached the finishing step that raises one. Index 0 and 1 are the small pulls, 2 is the
    // cancelled push.
    const auto transferred = plugin_->Transferred(3);
    ASSERT_EQ(transferred.size(), 3u);
    EXPECT_EQ(transferred[1].result.Code, dmtp::ResultCode::Error);
    EXPECT_EQ(transferred[2].result.Code, dmtp::ResultCode::Canceled);
}

TEST_F(FilePushPullSimulatorTest, ARefusedTransferWritesNothingAndTellsThePrinterWhy) {
    plugin_->Refuse("磁盘已满");
    Connect();
    const auto small = simulator_->Push(PushOf("small.pdf", 100, 0));
    EXPECT_EQ(small.stage, "small");
    EXPECT_EQ(small.status, 12);
    EXPECT_EQ(small.message, "磁盘已满");
    const auto sectioned = simulator_->Push(PushOf("sectioned.pdf", 100, 16));
    EXPECT_EQ(sectioned.stage, "info");
    EXPECT_EQ(sectioned.status, 12);
    EXPECT_EQ(sectioned.message, "磁盘已满");
    EXPECT_EQ(sectioned.sectionsAcknowledged, 0);
    // The folder must be wholly empty, so a leftover temporary file fails the test as well.
    EXPECT_TRUE(fs::is_empty(folder_));

    // Only the small push raises an event; the sectioned one was turned down at its announcement
    // and never finished.
    const auto transferred = plugin_->Transferred(1);
    ASSERT_EQ(transferred.size(), 1u);
    EXPECT_EQ(transferred[0].type, dmtp::TransferType::SmallPush);
    EXPECT_EQ(transferred[0].result.Code, dmtp::ResultCode::Error);
    // The reason is looked for inside the message, since the client may put words of its own
    // around it.
    EXPECT_NE(transferred[0].result.Message.find("磁盘已满"), std::string::npos)
        << transferred[0].result.Message;
    // Each refusal is in the printer's record too, as the program prints it.
    const auto record = simulator_->Record();
    ASSERT_EQ(record.transfers.size(), 2u);
    EXPECT_EQ(record.transfers[1].status, 12);
}

TEST_F(FilePushPullSimulatorTest, ScriptStepsPushAndPullOnceTheClientIsOnline) {
    const auto source = folder_ / "printer-side.bin";
    {
        const auto bytes = Pattern(9);
        std::ofstream out(source, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), 9);
    }
    // The steps depend on their order: the pull reads scripted.bin, which the first push has just
    // saved. The 9 bytes go as sections of 4, 4 and 1, and the last push, without sections=, goes
    // as a small one.
    simulator_->SetAfterHandshake(SimScript::Parse("push " + source.string() +
                                                   " sections=4 as=scripted.bin; pull scripted.bin; "
                                                   "push " +
                                                   source.string() + " as=whole.bin"));
    Connect();
    // The steps run by themselves after the handshake, so the test waits for all three to be
    // recorded before it reads them.
    ASSERT_TRUE(simulator_->WaitFor([](const SimRecord& record) { return record.transfers.size() == 3; }));
    for (const auto& outcome : simulator_->Record().transfers) {
        EXPECT_TRUE(outcome.ok) << Describe(outcome);
    }
    EXPECT_EQ(Saved("scripted.bin"), Pattern(9));
    EXPECT_EQ(Saved("whole.bin"), Pattern(9));
    EXPECT_EQ(simulator_->Record().transfers[1].bytesMoved, 9);

    // Bad scripts fail while they are parsed, before any connection: a missing source, from= or
    // window= without sections=, and values out of range such as sections=0, window=0 or
    // window=65.
    EXPECT_THROW(SimScript::Parse("push /no/such/file"), std::invalid_argument);
    EXPECT_THROW(SimScript::Parse("push " + source.string() + " from=2"), std::invalid_argument);
    EXPECT_THROW(SimScript::Parse("push " + source.string() + " sections=0"), std::invalid_argument);
    EXPECT_EQ(SimScript::Parse("push " + source.string() + " sections=4 window=4")[0].push.window, 4);
    // Without window= one section is in flight at a time.
    EXPECT_EQ(SimScript::Parse("push " + source.string() + " sections=4")[0].push.window, 1);
    EXPECT_THROW(SimScript::Parse("push " + source.string() + " window=2"), std::invalid_argument);
    EXPECT_THROW(SimScript::Parse("push " + source.string() + " sections=4 window=0"), std::invalid_argument);
    EXPECT_THROW(SimScript::Parse("push " + source.string() + " sections=4 window=65"),
                 std::invalid_argument);
    // A pull takes no as=, and it cannot do without a path.
    EXPECT_THROW(SimScript::Parse("pull a.bin as=b"), std::invalid_argument);
    EXPECT_THROW(SimScript::Parse("pull"), std::invalid_argument);
}

} // namespace
} // namespace pelmo::printersim::test
