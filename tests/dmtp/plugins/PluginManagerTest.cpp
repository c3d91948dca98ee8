/*
 * Raises plugin events through a PluginManager and checks which handlers run, in what order, and
 * what the raise answers. The tests register plugin objects or delegates under a type key, raise
 * event arguments under such a key, and drive the coroutine to its end on the test thread, so
 * results can be read right after the call. Control moves to the next entry only when a handler
 * awaits InvokeNext on the arguments, which carry the place in the chain and the Handled flag.
 * Plugins of one test share a log, so its order shows how their work interleaves.
 */
#include "dmtp/plugins/PluginManager.h"
#include "dmtp/codec/frame/DmtpMessage.h"
#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/plugins/EventArgs.h"
#include "dmtp/plugins/IDmtpActorObject.h"
#include "dmtp/plugins/PluginBase.h"
#include "dmtp/plugins/PluginCastError.h"
#include "dmtp/plugins/PluginInterfaces.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelmo::dmtp {
namespace {

// Runs an awaitable to its end on a private io_context and hands back its value
// or error.
template <class T> T RunToEnd(asio::awaitable<T> operation) {
    // Nothing else drives this context, so run() must come before get(): in the other order get()
    // would wait forever. When run() returns, the coroutine has finished and get() does not block.
    asio::io_context context;
    auto future = asio::co_spawn(context, std::move(operation), asio::use_future);
    context.run();
    // An exception that left the coroutine is rethrown here, which is how the tests can catch the
    // error of a raise.
    return future.get();
}

// The arguments are held by reference across the coroutine. That works because the raise has ended
// before this function returns; Handled and the position can then be read from the same object.
bool Raise(PluginManager& manager, std::type_index key, PluginEventArgs& e,
           std::shared_ptr<PluginSender> sender = nullptr) {
    return RunToEnd(manager.RaiseAsync(key, std::move(sender), e));
}

// A sender of the type that the delegate in the sender conversion test asks for.
struct BareClient : IDmtpActorObject {};
// A valid sender that is no BareClient, used to make the conversion of the sender fail.
struct OtherSender : PluginSender {};

using Log = std::vector<std::string>;

enum class Step {
    PassOn,          // logs its name, passes the event on, logs "<name> after"
    HandleAndPassOn, // sets Handled, then passes the event on
    Stop,            // returns without passing the event on
    Throw,           // fails
    CatchAndPassOn,  // passes the event on and swallows an error of the later
                     // entries
};

// Plays one fixed step each time it is called. The name is logged before the step, so the log
// shows that an entry was reached even if it then stops or throws.
class ScriptedPlugin : public PluginBase, public IDmtpClosedPlugin {
public:
    ScriptedPlugin(std::string name, Step step, std::shared_ptr<Log> log)
        : name_(std::move(name)), step_(step), log_(std::move(log)) {}

    asio::awaitable<void> OnDmtpClosed(std::shared_ptr<IDmtpActorObject>, ClosedEventArgs& e) override {
        log_->push_back(name_);
        switch (step_) {
        case Step::PassOn:
            co_await e.InvokeNext();
            log_->push_back(name_ + " after");
            break;
        case Step::HandleAndPassOn:
            // The flag must be set before InvokeNext is awaited: it is what keeps that call from
            // running the later entries.
            e.Handled = true;
            co_await e.InvokeNext();
            break;
        case Step::Stop:
            break;
        case Step::Throw:
            throw std::runtime_error("failed in " + name_);
        case Step::CatchAndPassOn: {
            // The flag lets one line after the try block log either ending. Only
            // std::runtime_error and its subclasses are swallowed; another exception would go on
            // to the earlier entries.
            bool caught = false;
            try {
                co_await e.InvokeNext();
            } catch (const std::runtime_error&) {
                caught = true;
            }
            log_->push_back(name_ + (caught ? " caught" : " after"));
            break;
        }
        }
    }

private:
    std::string name_;
    Step step_;
    // Shared with the test and the other plugins of the chain, so that all of them append to one
    // sequence.
    std::shared_ptr<Log> log_;
};

struct ChainCase {
    // Becomes the suffix of the test's name, so it must be unique among the cases and made of
    // letters and digits only.
    std::string name;
    std::vector<Step> steps; // plugins A, B, C… in registration order; empty: no chain at all
    // Value of Handled before the raise; true means that no entry may run.
    bool handledBefore;
    // Not looked at when expectedError is set, because a failed raise gives no answer.
    bool expectedAnswer;
    std::optional<std::string> expectedError;
    // Compared after a failed raise too, so a case with an error also lists the entries reached
    // before it.
    Log expectedLog;
};

// GoogleTest finds this function by argument-dependent lookup and prints the case's name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const ChainCase& scenario, std::ostream* out) {
    *out << scenario.name;
}

class PluginChainTest : public testing::TestWithParam<ChainCase> {};

TEST_P(PluginChainTest, RunsTheChainAsScripted) {
    const ChainCase& scenario = GetParam();
    auto manager = std::make_shared<PluginManager>();
    auto log = std::make_shared<Log>();
    // One name for each step, so a case can have at most three steps.
    const char* names[] = {"A", "B", "C"};
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
        manager->Add(std::make_shared<ScriptedPlugin>(names[i], scenario.steps[i], log));
    }
    ClosedEventArgs e(false, "reason");
    e.Handled = scenario.handledBefore;

    if (scenario.expectedError) {
        try {
            Raise(*manager, typeid(IDmtpClosedPlugin), e);
            // FAIL returns from the test at once, so the log is not compared when the expected
            // error stays away.
            FAIL() << "the raise should have failed";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), *scenario.expectedError);
        }
    } else {
        EXPECT_EQ(Raise(*manager, typeid(IDmtpClosedPlugin), e), scenario.expectedAnswer);
    }
    EXPECT_EQ(*log, scenario.expectedLog);
}

// Take ErrorCaughtByAnEarlierEntry: A logs and awaits B, B logs and awaits C, C logs and throws.
// The error surfaces at B's InvokeNext, B logs "B caught" and returns normally, so A resumes and
// logs "A after". Nobody set Handled, so the answer is false. In HandledInTheMiddle, B's
// InvokeNext comes back without running C, yet A still resumes, and the answer is true.
INSTANTIATE_TEST_SUITE_P(
    Cases, PluginChainTest,
    testing::Values(ChainCase{"NoChain", {}, false, false, std::nullopt, {}},
                    ChainCase{
                        "HandledBeforeTheRaise", {Step::PassOn, Step::PassOn}, true, true, std::nullopt, {}},
                    ChainCase{"WorkAfterInvokeNextRunsAfterTheLaterEntries",
                              {Step::PassOn, Step::PassOn, Step::Stop},
                              false,
                              false,
                              std::nullopt,
                              {"A", "B", "C", "B after", "A after"}},
                    ChainCase{"WholeChainPassesOn",
                              {Step::PassOn, Step::PassOn, Step::PassOn},
                              false,
                              false,
                              std::nullopt,
                              {"A", "B", "C", "C after", "B after", "A after"}},
                    ChainCase{"HandledStopsTheChain",
                              {Step::HandleAndPassOn, Step::PassOn, Step::PassOn},
                              false,
                              true,
                              std::nullopt,
                              {"A"}},
                    ChainCase{"HandledInTheMiddle",
                              {Step::PassOn, Step::HandleAndPassOn, Step::PassOn},
                              false,
                              true,
                              std::nullopt,
                              {"A", "B", "A after"}},
                    ChainCase{"ReturningWithoutInvokeNextStopsTheChain",
                              {Step::Stop, Step::PassOn, Step::PassOn},
                              false,
                              false,
                              std::nullopt,
                              {"A"}},
                    ChainCase{"ErrorPassesThroughEveryEntry",
                              {Step::PassOn, Step::PassOn, Step::Throw},
                              false,
                              false,
                              "failed in C",
                              {"A", "B", "C"}},
                    ChainCase{"ErrorCaughtByAnEarlierEntry",
                              {Step::PassOn, Step::CatchAndPassOn, Step::Throw},
                              false,
                              false,
                              std::nullopt,
                              {"A", "B", "C", "B caught", "A after"}}),
    [](const testing::TestParamInfo<ChainCase>& info) { return info.param.name; });

// One object implementing two interfaces; records what happens to it.
class TwoInterfacePlugin : public PluginBase, public IDmtpClosingPlugin, public IDmtpClosedPlugin {
public:
    TwoInterfacePlugin(std::string name, std::shared_ptr<Log> log)
        : name_(std::move(name)), log_(std::move(log)) {}

    asio::awaitable<void> OnDmtpClosing(std::shared_ptr<IDmtpActorObject>, ClosingEventArgs& e) override {
        log_->push_back(name_ + " closing");
        co_await e.InvokeNext();
    }
    asio::awaitable<void> OnDmtpClosed(std::shared_ptr<IDmtpActorObject>, ClosedEventArgs& e) override {
        log_->push_back(name_ + " closed");
        co_await e.InvokeNext();
    }

    // Set by OnLoaded and null until then, so a test can tell whether the manager ever took the
    // plugin in. It does not own the manager.
    PluginManager* loadedBy = nullptr;

protected:
    void OnLoaded(PluginManager& manager) override { loadedBy = &manager; }
    void OnDisposing() noexcept override { log_->push_back(name_ + " disposed"); }

private:
    std::string name_;
    std::shared_ptr<Log> log_;
};

// One Add call puts the object into two chains, one for each interface. Both handlers pass the
// event on without handling it, so both raises answer false.
TEST(PluginManagerTest, AnObjectJoinsTheChainOfEveryInterfaceItImplements) {
    auto manager = std::make_shared<PluginManager>();
    auto log = std::make_shared<Log>();
    auto plugin = std::make_shared<TwoInterfacePlugin>("P", log);
    manager->Add(plugin);

    EXPECT_EQ(plugin->loadedBy, manager.get());
    EXPECT_EQ(plugin->GetPluginManager(), manager);
    ClosingEventArgs closing("bye");
    ClosedEventArgs closed(true, "bye");
    EXPECT_FALSE(Raise(*manager, typeid(IDmtpClosingPlugin), closing));
    EXPECT_FALSE(Raise(*manager, typeid(IDmtpClosedPlugin), closed));
    EXPECT_EQ(*log, (Log{"P closing", "P closed"}));
    EXPECT_EQ(manager->GetInvokeLine(typeid(IDmtpClosedPlugin))->size(), 1u);
    // The object's own class is no key for it: without a delegate registered under that class
    // there is no chain, and the lookup gives null.
    EXPECT_EQ(manager->GetInvokeLine(typeid(TwoInterfacePlugin)), nullptr);
}

TEST(PluginManagerTest, DisposeDisposesPluginsInRegistrationOrderAndEmptiesTheChains) {
    auto manager = std::make_shared<PluginManager>();
    auto log = std::make_shared<Log>();
    auto first = std::make_shared<TwoInterfacePlugin>("first", log);
    auto second = std::make_shared<TwoInterfacePlugin>("second", log);
    manager->Add(first);
    manager->Add(second);

    manager->Dispose();
    // The second call must change nothing; the log would otherwise hold each "disposed" entry
    // twice.
    manager->Dispose();

    EXPECT_EQ(*log, (Log{"first disposed", "second disposed"}));
    EXPECT_TRUE(first->DisposedValue());
    EXPECT_TRUE(manager->DisposedValue());
    ClosedEventArgs e;
    // A raise on a disposed manager does not throw. It answers false, and the unchanged log size
    // below shows that no plugin was called.
    EXPECT_FALSE(Raise(*manager, typeid(IDmtpClosedPlugin), e));
    EXPECT_EQ(log->size(), 2u);
}

TEST(PluginManagerTest, AddRefusesNullAndWorksNoMoreOnceDisposed) {
    auto manager = std::make_shared<PluginManager>();
    EXPECT_THROW(manager->Add(std::shared_ptr<IPlugin>()), ArgumentNull);
    manager->Dispose();
    auto plugin = std::make_shared<TwoInterfacePlugin>("late", std::make_shared<Log>());
    EXPECT_THROW(manager->Add(plugin), ObjectDisposed);
    // The delegate overload has to refuse as well, since it is a separate way into the chains.
    EXPECT_THROW(
        manager->Add<IDmtpClosedPlugin>([](ClosedEventArgs&) -> asio::awaitable<void> { co_return; }),
        ObjectDisposed);
    // The refusal comes before OnLoaded, so a rejected plugin never sees the manager.
    EXPECT_EQ(plugin->loadedBy, nullptr);
}

// Switching the manager off keeps its registrations: the same delegate runs again once it is
// enabled. The arguments can be used for both raises because the first one leaves Handled false.
TEST(PluginManagerTest, NothingRunsWhileTheManagerIsNotEnabled) {
    auto manager = std::make_shared<PluginManager>();
    int calls = 0;
    manager->Add<IDmtpClosedPlugin>([&calls](ClosedEventArgs& e) -> asio::awaitable<void> {
        ++calls;
        e.Handled = true;
        co_return;
    });
    ClosedEventArgs e;
    manager->SetEnable(false);
    EXPECT_FALSE(Raise(*manager, typeid(IDmtpClosedPlugin), e));
    EXPECT_EQ(calls, 0);
    manager->SetEnable(true);
    EXPECT_TRUE(Raise(*manager, typeid(IDmtpClosedPlugin), e));
    EXPECT_EQ(calls, 1);
}

TEST(PluginManagerTest, InvokeNextOnArgumentsNeverRaisedOrAfterTheEndDoesNothing) {
    auto manager = std::make_shared<PluginManager>();
    int calls = 0;
    manager->Add<IDmtpClosedPlugin>([&calls](ClosedEventArgs& e) -> asio::awaitable<void> {
        ++calls;
        co_await e.InvokeNext();
    });
    ClosedEventArgs e;
    // Arguments that were never raised have no chain and count as ended, so InvokeNext returns at
    // once instead of failing.
    EXPECT_TRUE(e.ChainEnded());
    RunToEnd(e.InvokeNext());
    EXPECT_EQ(calls, 0);

    EXPECT_FALSE(Raise(*manager, typeid(IDmtpClosedPlugin), e));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(e.ChainEnded());
    // The only entry ran, and its own InvokeNext found nothing after it. The position ends at 1,
    // the chain's length, and the call below does not start the chain again.
    EXPECT_EQ(e.Position(), 1);
    RunToEnd(e.InvokeNext());
    EXPECT_EQ(calls, 1);
}

// The first raise makes calls 1 and leaves Handled false. The second starts the chain afresh,
// makes calls 2 and sets Handled. The third finds Handled already true, so it answers true without
// running the other delegate, which would have made calls 102.
TEST(PluginManagerTest, RaisingTheSameArgumentsAgainRearmsThemUntilHandled) {
    auto manager = std::make_shared<PluginManager>();
    int calls = 0;
    manager->Add<IDmtpClosedPlugin>([&calls](ClosedEventArgs& e) -> asio::awaitable<void> {
        ++calls;
        e.Handled = calls == 2;
        co_await e.InvokeNext();
    });
    // A key is just a type: this empty local struct is enough to name a chain of its own.
    struct SocketLayerKey {};
    manager->Add<SocketLayerKey>([&calls](ClosedEventArgs&) -> asio::awaitable<void> {
        calls += 100;
        co_return;
    });
    ClosedEventArgs e;
    EXPECT_FALSE(Raise(*manager, typeid(IDmtpClosedPlugin), e));
    EXPECT_TRUE(Raise(*manager, typeid(IDmtpClosedPlugin), e));
    EXPECT_TRUE(Raise(*manager, typeid(SocketLayerKey), e));
    EXPECT_EQ(calls, 2);
}

// A raise works on the chain as it was when the raise began. The first log therefore lacks "late",
// although the plugin is added before InvokeNext is awaited; the second raise has both entries.
TEST(PluginManagerTest, APluginAddedDuringARaiseJoinsOnlyLaterRaises) {
    auto manager = std::make_shared<PluginManager>();
    auto log = std::make_shared<Log>();
    bool added = false;
    // The manager keeps this delegate, so capturing it as a shared_ptr would make it own itself
    // and it would never be freed. The weak pointer can be locked here because the test holds the
    // manager during the raise.
    manager->Add<IDmtpClosedPlugin>(
        [&, weak = std::weak_ptr(manager)](ClosedEventArgs& e) -> asio::awaitable<void> {
            log->push_back("first");
            // Without this guard the second raise would add one more plugin.
            if (!added) {
                added = true;
                weak.lock()->Add(std::make_shared<ScriptedPlugin>("late", Step::PassOn, log));
            }
            co_await e.InvokeNext();
        });
    ClosedEventArgs e1;
    Raise(*manager, typeid(IDmtpClosedPlugin), e1);
    EXPECT_EQ(*log, (Log{"first"}));
    ClosedEventArgs e2;
    Raise(*manager, typeid(IDmtpClosedPlugin), e2);
    EXPECT_EQ(*log, (Log{"first", "first", "late", "late after"}));
}

// The delegate names its own sender and argument types, and the key alone does not guarantee them.
// A missing sender arrives as null and is accepted, while a sender or arguments of another type
// make the raise throw.
TEST(PluginManagerTest, ADelegateConvertsSenderAndArgumentsAtEachRaise) {
    auto manager = std::make_shared<PluginManager>();
    std::vector<std::shared_ptr<BareClient>> senders;
    manager->Add<IDmtpClosedPlugin>(
        [&senders](std::shared_ptr<BareClient> sender, ClosedEventArgs& e) -> asio::awaitable<void> {
            senders.push_back(sender);
            co_await e.InvokeNext();
        });
    auto client = std::make_shared<BareClient>();

    ClosedEventArgs right;
    EXPECT_FALSE(Raise(*manager, typeid(IDmtpClosedPlugin), right, client));
    ClosedEventArgs noSender;
    EXPECT_FALSE(Raise(*manager, typeid(IDmtpClosedPlugin), noSender));
    ClosingEventArgs wrongArguments;
    EXPECT_THROW(Raise(*manager, typeid(IDmtpClosedPlugin), wrongArguments, client), PluginCastError);
    ClosedEventArgs wrongSender;
    EXPECT_THROW(Raise(*manager, typeid(IDmtpClosedPlugin), wrongSender, std::make_shared<OtherSender>()),
                 PluginCastError);
    // Two entries for four raises: both failed conversions threw before the delegate's body could
    // record anything.
    EXPECT_EQ(senders, (std::vector<std::shared_ptr<BareClient>>{client, nullptr}));
}

// The chain of the closed event is raised with closing arguments. The mismatch reaches the caller
// as an error; the entry is not silently skipped.
TEST(PluginManagerTest, APluginEntryGivenTheWrongArgumentsFailsThatRaise) {
    auto manager = std::make_shared<PluginManager>();
    manager->Add(std::make_shared<ScriptedPlugin>("A", Step::PassOn, std::make_shared<Log>()));
    ClosingEventArgs closing;
    EXPECT_THROW(Raise(*manager, typeid(IDmtpClosedPlugin), closing), PluginCastError);
}

// An application plugin that raises its own event under its class, with itself
// as sender.
class AppFilePlugin : public PluginBase, public IDmtpFileTransferringPlugin, public PluginSender {
public:
    asio::awaitable<void> OnDmtpFileTransferring(std::shared_ptr<IDmtpActorObject>,
                                                 FileTransferringEventArgs& e) override {
        e.IsPermitted = true;
        co_await e.InvokeNext();
    }
};

class AppFileReceivedEventArgs : public PluginEventArgs {
public:
    std::string path;
};

TEST(PluginManagerTest, AClassKeyHoldsOnlyDelegatesAndTheSenderIsThePluginItself) {
    auto manager = std::make_shared<PluginManager>();
    auto plugin = manager->Emplace<AppFilePlugin>();
    std::vector<std::string> received;
    manager->Add<AppFilePlugin>(
        [&](std::shared_ptr<AppFilePlugin> sender, AppFileReceivedEventArgs& e) -> asio::awaitable<void> {
            // The sender comes back as the very object that was registered, already converted to
            // its class.
            EXPECT_EQ(sender, plugin);
            received.push_back(e.path);
            co_return;
        });

    // The one entry is the delegate. Emplace put the plugin only under its interface, and the null
    // Plugin below marks an entry that has no plugin object behind it.
    EXPECT_EQ(manager->GetInvokeLine(typeid(AppFilePlugin))->size(), 1u);
    EXPECT_EQ(manager->GetInvokeLine(typeid(AppFilePlugin))->front().Plugin, nullptr);
    FileTransferringEventArgs transferring;
    Raise(*manager, typeid(IDmtpFileTransferringPlugin), transferring);
    EXPECT_TRUE(transferring.IsPermitted);
    AppFileReceivedEventArgs e;
    e.path = "/scans/a.pdf";
    // The delegate neither sets Handled nor passes the event on, so it receives the path and the
    // answer is still false.
    EXPECT_FALSE(RunToEnd(manager->RaiseAsync<AppFilePlugin>(plugin, e)));
    EXPECT_EQ(received, (std::vector<std::string>{"/scans/a.pdf"}));
}

// Stands in for the file-transfer feature: consumes the file-transfer flags,
// passes the rest.
class ConsumingFeature : public PluginBase, public IDmtpReceivedPlugin {
public:
    asio::awaitable<void> OnDmtpReceived(std::shared_ptr<IDmtpActorObject>,
                                         DmtpMessageEventArgs& e) override {
        // Both ends of the range belong to it. A flag inside it ends the chain here with Handled
        // set, so the raise answers true.
        if (e.DmtpMessage.ProtocolFlags >= 30 && e.DmtpMessage.ProtocolFlags <= 43) {
            e.Handled = true;
            co_return;
        }
        co_await e.InvokeNext();
    }
};

// The feature must be registered before the delegate, because entries run in registration order;
// the other way round the delegate would see both messages. Flag 30, the lowest consumed one,
// stops at the feature, while 20 lies outside the range and reaches the delegate.
TEST(PluginManagerTest, AConsumedMessageNeverReachesTheApplicationsHandler) {
    auto manager = std::make_shared<PluginManager>();
    manager->Emplace<ConsumingFeature>();
    std::vector<std::uint16_t> seen;
    manager->Add<IDmtpReceivedPlugin>([&seen](DmtpMessageEventArgs& e) -> asio::awaitable<void> {
        seen.push_back(e.DmtpMessage.ProtocolFlags);
        co_await e.InvokeNext();
    });
    auto client = std::make_shared<BareClient>();

    DmtpMessage fileTransfer(30, nullptr);
    DmtpMessageEventArgs consumed(fileTransfer);
    EXPECT_TRUE(RunToEnd(manager->RaiseAsync<IDmtpReceivedPlugin>(client, consumed)));
    DmtpMessage other(20, nullptr);
    DmtpMessageEventArgs passed(other);
    EXPECT_FALSE(RunToEnd(manager->RaiseAsync<IDmtpReceivedPlugin>(client, passed)));
    EXPECT_EQ(seen, (std::vector<std::uint16_t>{20}));
}

} // namespace
} // namespace pelmo::dmtp
