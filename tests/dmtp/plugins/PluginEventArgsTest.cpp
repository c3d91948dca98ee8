/*
 * Pins down the route and transfer kinds, the initial state of event arguments and the way
 * arguments reach handlers. RaiseToEnd drives one event through a plugin manager on an io_context
 * of its own, so a test can look at the arguments as soon as it returns. The arguments travel by
 * reference, which is how a handler's decision gets back to whoever raised the event.
 */
#include "dmtp/codec/packages/RouteType.h"
#include "dmtp/codec/packages/TransferType.h"
#include "dmtp/plugins/EventArgs.h"
#include "dmtp/plugins/PluginInterfaces.h"
#include "dmtp/plugins/PluginManager.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace pelmo::dmtp {
namespace {

// The context must run before get(), or the future would wait for ever. An error thrown in the
// chain comes out of get().
bool RaiseToEnd(PluginManager& manager, std::type_index key, PluginEventArgs& e) {
    asio::io_context context;
    auto future = asio::co_spawn(context, manager.RaiseAsync(key, nullptr, e), asio::use_future);
    context.run();
    return future.get();
}

TEST(RouteTypeTest, EachKindIsItsNameInLowerCaseAndComparesByText) {
    const std::vector<std::pair<RouteType, std::string>> kinds = {
        {RouteType::Ping(), "ping"},
        {RouteType::CreateChannel(), "createchannel"},
        {RouteType::Rpc(), "rpc"},
        {RouteType::PullFile(), "pullfile"},
        {RouteType::PushFile(), "pushfile"}};
    std::unordered_set<RouteType> distinct;
    for (const auto& [kind, text] : kinds) {
        EXPECT_EQ(kind.ToString(), text);
        EXPECT_EQ(kind, RouteType(text));
        distinct.insert(kind);
    }
    // Equal hashes or texts for two kinds would shrink the set below five.
    EXPECT_EQ(distinct.size(), kinds.size());
    // The comparison is case-sensitive, so the lower-case text matters.
    EXPECT_NE(RouteType::Ping(), RouteType("Ping"));
}

TEST(TransferTypeTest, KeepsTheValuesOfTheWire) {
    // The numbers are part of the protocol, so reordering the enumerators would change what a peer
    // reads.
    EXPECT_EQ(static_cast<int>(TransferType::Push), 0);
    EXPECT_EQ(static_cast<int>(TransferType::Pull), 1);
    EXPECT_EQ(static_cast<int>(TransferType::SmallPush), 2);
    EXPECT_EQ(static_cast<int>(TransferType::SmallPull), 3);
}

TEST(PluginEventArgsTest, NewArgumentsAreNeitherHandledNorPermitted) {
    FileTransferredEventArgs e;
    EXPECT_FALSE(e.Handled);
    // Arguments that have not been raised have no handlers ahead of them, so the chain already
    // counts as ended.
    EXPECT_TRUE(e.ChainEnded());
    EXPECT_EQ(e.Position(), 0);
    EXPECT_FALSE(e.IsPermitted);
    EXPECT_FALSE(e.Message.has_value());
    EXPECT_FALSE(e.SavePath.has_value());
    EXPECT_EQ(e.FileInfo, nullptr);

    RouterPackage package;
    const PackageRouterEventArgs routing(RouteType::PushFile(), package);
    EXPECT_EQ(routing.RouterType, RouteType::PushFile());
    // Same address, not just equal content: the arguments refer to the caller's package, which
    // must outlive them.
    EXPECT_EQ(&routing.Package, &package);
    EXPECT_FALSE(routing.IsPermitted);
}

// The socket layer raises the closed arguments under the closing key too, and the
// transferred arguments reach handlers written for the transferring ones.
TEST(PluginEventArgsTest, AHandlerOfABaseArgumentTypeAcceptsDerivedArguments) {
    auto manager = std::make_shared<PluginManager>();
    std::vector<std::string> seen;
    manager->Add<IDmtpClosingPlugin>([&seen](ClosingEventArgs& e) -> asio::awaitable<void> {
        seen.push_back(e.Message.value_or("-"));
        co_await e.InvokeNext();
    });
    manager->Add<IDmtpFileTransferringPlugin>([&seen](FileTransferringEventArgs& e) -> asio::awaitable<void> {
        e.IsPermitted = true;
        seen.push_back(e.SavePath.value_or("-"));
        // Returns without InvokeNext, so the chain stops at this handler.
        co_return;
    });

    // The key selects the handlers and the object may be of a derived type: closed arguments go to
    // the closing handler, which reads "bye" through the base type.
    ClosedEventArgs closed(true, "bye");
    RaiseToEnd(*manager, typeid(IDmtpClosingPlugin), closed);
    FileTransferredEventArgs transferred;
    transferred.SavePath = "/scans/a.pdf";
    RaiseToEnd(*manager, typeid(IDmtpFileTransferringPlugin), transferred);

    EXPECT_EQ(seen, (std::vector<std::string>{"bye", "/scans/a.pdf"}));
    // The handler set this through a reference to the base type, and the caller's derived object
    // shows it.
    EXPECT_TRUE(transferred.IsPermitted);
}

} // namespace
} // namespace pelmo::dmtp
