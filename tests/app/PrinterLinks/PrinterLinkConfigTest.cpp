/*
 * Checks what a printer link is built from: the address, the options, the container setup and the
 * plugins that the built config carries. The fixture builds a config from its settings and from
 * two handlers that append to its vectors. A test then calls the config's callbacks by hand,
 * ConfigureContainer on a plain service set or ConfigurePlugins on a fresh plugin manager, without
 * creating a client. The last test also raises events on that manager and reads the vectors and
 * two counters to see who ran and whether the chain went on.
 */
#include "app/PrinterLinks/FilePluginTestSupport.h"

#include "PrinterLinks/FileReceivedPluginEventArgs.h"
#include "PrinterLinks/MyFilePlugin.h"
#include "PrinterLinks/PrinterLinkConfig.h"
#include "dmtp/codec/bytes/ByteBlock.h"
#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/files/transfer/DmtpFileTransferFeature.h"
#include "dmtp/link/DmtpHeartbeatPlugin.h"
#include "dmtp/link/DmtpReconnectionPlugin.h"
#include "dmtp/plugins/PluginManager.h"
#include "dmtp/tcp/SocketConfig.h"
#include "dmtp/tcp/TcpDmtpClient.h"

#include <gmock/gmock.h>

#include <atomic>
#include <string>
#include <typeindex>
#include <vector>

using namespace pelmo::dmtp;
using Pelmo::PrinterLinks::FileReceivedPluginEventArgs;
using Pelmo::PrinterLinks::MyFilePlugin;
using Pelmo::PrinterLinks::PrinterLinkConfig;
using Pelmo::PrinterLinks::PrinterLinkHandlers;
using Pelmo::PrinterLinks::PrinterLinkSettings;

namespace {

// The cast gives null for another plugin type and also for an entity without a plugin object, so a
// handler registered as a bare function matches no type here.
template <class TPlugin> bool holds(const PluginEntity& entity) {
    return std::dynamic_pointer_cast<TPlugin>(entity.Plugin) != nullptr;
}

class LinkConfig : public ::testing::Test {
protected:
    // The handlers capture the fixture, so they must not run after it is gone. The token and
    // logger are overwritten on each call; a test that wants another setting, such as the polling
    // interval, sets it before calling.
    std::shared_ptr<SocketConfig> build(const std::string& host = "127.0.0.5") {
        PrinterLinkHandlers handlers;
        handlers.onFileReceived = [this](const FileReceivedPluginEventArgs& e) {
            received.push_back(e.FileName);
        };
        handlers.onReceivedText = [this](const std::string& text) { texts.push_back(text); };
        settings.verifyToken = "abcd";
        settings.logger = log.logger();
        return PrinterLinkConfig::build("42", "Zhang", host, settings, handlers);
    }

    PrinterLinkSettings settings;
    CapturedLogger log;
    std::vector<std::string> received;
    std::vector<std::string> texts;
};

TEST_F(LinkConfig, AddressOptionsAndLoggerAreThePrintersAndTheUsers) {
    const auto config = build();
    ASSERT_TRUE(config->RemoteIPHost);
    EXPECT_EQ(config->RemoteIPHost->Host(), "127.0.0.5");
    // Neither the host text nor the test names a port, so this is the one that applies by default.
    EXPECT_EQ(config->RemoteIPHost->Port(), 7789);
    EXPECT_EQ(config->DmtpOption.VerifyToken, "abcd");
    EXPECT_EQ(config->DmtpOption.VerifyTimeout, std::chrono::seconds(3));
    // The user's id goes into the metadata as text, next to the name; the option's own Id stays
    // unset.
    EXPECT_EQ(config->DmtpOption.Id, std::nullopt);
    EXPECT_EQ(config->DmtpOption.Metadata,
              (Metadata{{"mrva", "a"}, {"UserId", "42"}, {"UserName", "Zhang"}}));
    DmtpServices services;
    config->ConfigureContainer(services);
    EXPECT_EQ(services.Logger, log.logger());
    // The space makes the build itself throw, so a bad address shows up before there is a config
    // to connect with.
    EXPECT_THROW(build("bad host"), ArgumentError);
}

TEST_F(LinkConfig, PluginsAreRegisteredInTheirOrderWithTheirSettings) {
    settings.pollingInterval = std::chrono::milliseconds(1234);
    const auto config = build();
    auto manager = std::make_shared<PluginManager>();
    config->ConfigurePlugins(*manager);

    // Position matters in this line: the file transfer feature comes first and the text handler
    // second. The handler is a function, which shows as an entity with a null Plugin. The size is
    // asserted first because at(1) needs two entries.
    const auto received = manager->GetInvokeLine(typeid(IDmtpReceivedPlugin));
    ASSERT_TRUE(received);
    ASSERT_EQ(received->size(), 2u);
    EXPECT_TRUE(holds<DmtpFileTransferFeature>(received->at(0)));
    EXPECT_EQ(received->at(1).Plugin, nullptr);
    // The file plugin has to be found under each of these three interfaces, and alone in each
    // line.
    for (const std::type_index key :
         {std::type_index(typeid(IDmtpFileTransferringPlugin)),
          std::type_index(typeid(IDmtpFileTransferredPlugin)), std::type_index(typeid(IDmtpRoutingPlugin))}) {
        const auto line = manager->GetInvokeLine(key);
        ASSERT_TRUE(line);
        ASSERT_EQ(line->size(), 1u);
        EXPECT_TRUE(holds<MyFilePlugin>(line->front()));
    }
    // The plugin's class also serves as the key of an event line. What stands in it is the
    // file-received function, hence the null Plugin.
    const auto fileReceived = manager->GetInvokeLine(typeid(MyFilePlugin));
    ASSERT_TRUE(fileReceived);
    ASSERT_EQ(fileReceived->size(), 1u);
    EXPECT_EQ(fileReceived->front().Plugin, nullptr);

    const auto handshaked = manager->GetInvokeLine(typeid(IDmtpHandshakedPlugin));
    ASSERT_TRUE(handshaked);
    std::shared_ptr<DmtpHeartbeatPlugin> heartbeat;
    // Other plugins may share this line, so the heartbeat is searched for by type and the first
    // match is kept.
    for (const auto& entity : *handshaked)
        if (!heartbeat)
            heartbeat = std::dynamic_pointer_cast<DmtpHeartbeatPlugin>(entity.Plugin);
    ASSERT_TRUE(heartbeat);
    EXPECT_EQ(heartbeat->Tick.load(), std::chrono::seconds(3));
    EXPECT_EQ(heartbeat->MaxFailCount.load(), 3);

    const auto closed = manager->GetInvokeLine(typeid(IDmtpClosedPlugin));
    ASSERT_TRUE(closed);
    ASSERT_EQ(closed->size(), 1u);
    const auto reconnection =
        std::dynamic_pointer_cast<DmtpReconnectionPlugin<TcpDmtpClient>>(closed->front().Plugin);
    ASSERT_TRUE(reconnection);
    EXPECT_TRUE(reconnection->Polling());
    // The unusual 1234 ms was set before the build, so finding it here shows that the value came
    // from the settings.
    EXPECT_EQ(reconnection->Tick(), std::chrono::milliseconds(1234));
}

TEST_F(LinkConfig, TheMessageHandlerPassesOnTheFileReceivedHandlerEndsTheChain) {
    const auto config = build();
    auto manager = std::make_shared<PluginManager>();
    config->ConfigurePlugins(*manager);
    // The counters are added after the config's own handlers and so stand behind them: each rises
    // only if the handler before it passes the event on.
    auto laterReceived = std::make_shared<std::atomic<int>>(0);
    auto laterFile = std::make_shared<std::atomic<int>>(0);
    manager->Add<IDmtpReceivedPlugin>([laterReceived](DmtpMessageEventArgs& e) -> asio::awaitable<void> {
        ++*laterReceived;
        co_await e.InvokeNext();
    });
    manager->Add<MyFilePlugin>([laterFile](FileReceivedPluginEventArgs& e) -> asio::awaitable<void> {
        ++*laterFile;
        co_await e.InvokeNext();
    });

    auto body = std::make_unique<ByteBlock>(16);
    body->Write(std::string_view("hello"));
    // The message takes over the buffer, and the event arguments are built on the message, so it
    // is disposed only after the event was raised and checked.
    DmtpMessage message(25, std::move(body));
    DmtpMessageEventArgs plain(message);
    awaitOnPool(manager->RaiseAsync<IDmtpReceivedPlugin>(nullptr, plain));
    FileReceivedPluginEventArgs file;
    file.FileName = "a.pdf";
    awaitOnPool(manager->RaiseAsync<MyFilePlugin>(nullptr, file));

    EXPECT_THAT(texts, ::testing::ElementsAre("hello"));
    // The text handler reads "hello" without marking the message handled, so the later counter
    // reaches 1. The file handler takes "a.pdf" and stops there, so its later counter stays 0.
    EXPECT_FALSE(plain.Handled);
    EXPECT_EQ(*laterReceived, 1);
    EXPECT_THAT(received, ::testing::ElementsAre("a.pdf"));
    EXPECT_EQ(*laterFile, 0);
    message.Dispose();
    manager->Dispose();
}

} // namespace
