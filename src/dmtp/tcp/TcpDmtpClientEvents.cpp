/*
 * Moves frames between the socket and the actor and reports the connection's life to the plugins.
 * Received bytes arrive either as chunks that the adapter parses or straight in the body of a
 * pending frame; both ways end in HandleMessage, which asks the actor first and the plugins
 * second. A close begun by the actor raises the closing plugins before it aborts the socket. Once
 * a socket has closed, the actor goes offline before the closed plugins run.
 */
#include "dmtp/actor/DmtpActor.h"
#include "dmtp/codec/bytes/ByteBlock.h"
#include "dmtp/codec/frame/DmtpAdapter.h"
#include "dmtp/codec/texts/DmtpLogText.h"
#include "dmtp/plugins/EventArgs.h"
#include "dmtp/plugins/PluginInterfaces.h"
#include "dmtp/plugins/PluginManager.h"
#include "dmtp/tcp/TcpDmtpClient.h"

#include <spdlog/logger.h>

namespace pelmo::dmtp {

// Without a plugin manager, or with a disposed one, the event is dropped silently. The template is
// defined in this source file, so the raisers that use it have to stay here too.
template <typename TPlugin, typename TArgs> asio::awaitable<void> TcpDmtpClient::Raise(TArgs& e) {
    if (e.Handled) {
        co_return;
    }
    const auto plugins = GetPluginManager();
    if (!plugins || plugins->DisposedValue()) {
        co_return;
    }
    co_await plugins->RaiseAsync<TPlugin>(Sender(), e);
}

asio::awaitable<void> TcpDmtpClient::OnDmtpHandshaking(DmtpVerifyEventArgs& e) {
    co_await Raise<IDmtpHandshakingPlugin>(e);
}

asio::awaitable<void> TcpDmtpClient::OnDmtpHandshaked(DmtpVerifyEventArgs& e) {
    co_await Raise<IDmtpHandshakedPlugin>(e);
}

asio::awaitable<void> TcpDmtpClient::OnDmtpCreatedChannel(CreateChannelEventArgs& e) {
    co_await Raise<IDmtpCreatedChannelPlugin>(e);
}

asio::awaitable<void> TcpDmtpClient::OnDmtpRouting(PackageRouterEventArgs& e) {
    co_await Raise<IDmtpRoutingPlugin>(e);
}

asio::awaitable<void> TcpDmtpClient::OnDmtpClosing(ClosingEventArgs& e) {
    co_await Raise<IDmtpClosingPlugin>(e);
}

asio::awaitable<void> TcpDmtpClient::OnDmtpClosed(ClosedEventArgs& e) {
    co_await Raise<IDmtpClosedPlugin>(e);
}

asio::awaitable<void> TcpDmtpClient::DmtpActorSendAsync(std::span<const std::uint8_t> frame) {
    const auto connection = CurrentConnection();
    if (!connection || !connection->Online.load()) {
        throw NotConnectedError();
    }
    const auto limit =
        connection->Adapter ? connection->Adapter->PackageSizeLimit : DmtpAdapter::DefaultPackageSizeLimit;
    // A frame of exactly the limit passes; one byte more throws before anything is sent. The limit
    // is the current decoder's own, or the default when the connection has no decoder.
    if (frame.size() > static_cast<std::size_t>(limit)) {
        throw ValueMoreThanError("Length", static_cast<long long>(frame.size()), limit);
    }
    co_await SendBytesAsync(frame);
}

// The plugins are awaited first, so they run before this abort; nothing they set on the arguments
// stops it. The false marks the close as not manual.
asio::awaitable<void> TcpDmtpClient::OnDmtpActorClose(std::optional<std::string> message) {
    ClosingEventArgs e(message);
    co_await OnDmtpClosing(e);
    Abort(false, std::move(message));
}

asio::awaitable<void> TcpDmtpClient::HandleMessage(DmtpMessage& message) {
    std::optional<std::string> failure;
    try {
        const auto actor = GetDmtpActor();
        // Plugins see the message only when there is no actor or the actor returns false for it.
        if (!actor || !co_await actor->InputReceivedData(message)) {
            DmtpMessageEventArgs e(message);
            co_await Raise<IDmtpReceivedPlugin>(e);
        }
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // Reached after success and after a caught error alike, once the awaited handlers have
    // finished with the message.
    message.Dispose();
    // One failed frame must not take the rest of the chunk with it.
    if (failure) {
        if (auto logger = Logger()) {
            logger->error("Error while handling a received message with protocol={}: {}",
                          message.ProtocolFlags, DmtpLogText::Escape(*failure));
        }
    }
}

asio::awaitable<bool> TcpDmtpClient::OnTcpReceiving(TcpConnection& connection, ByteBlock& chunk) {
    auto self = shared_from_this();
    const auto adapter = connection.Adapter;
    // One chunk can hold several frames, so the loop runs until it is used up. Online is read
    // again on each pass because handling a message can take the connection down.
    while (adapter && chunk.CanReadLength() > 0 && connection.Online.load()) {
        const auto before = chunk.Position();
        auto message = adapter->TryParseRequest(chunk);
        // No message but a moved position means the decoder took in bytes, so the loop goes on; an
        // unmoved position means it can do nothing more with this chunk, and without the break the
        // loop would spin forever.
        if (message) {
            co_await HandleMessage(*message);
        } else if (chunk.Position() == before) {
            break;
        }
    }
    co_return true;
}

std::span<std::uint8_t> TcpDmtpClient::DirectReceiveBuffer(TcpConnection& connection, std::int32_t step) {
    return connection.Adapter ? connection.Adapter->DirectBodyBuffer(step) : std::span<std::uint8_t>();
}

std::int32_t TcpDmtpClient::PendingBodyMissing(TcpConnection& connection) {
    return connection.Adapter ? connection.Adapter->PendingBodyMissing() : 0;
}

asio::awaitable<void> TcpDmtpClient::OnTcpReceivedDirect(TcpConnection& connection, std::int32_t count) {
    auto self = shared_from_this();
    const auto adapter = connection.Adapter;
    if (!adapter) {
        co_return;
    }
    // A frame read straight into its body is shown to the actor after each read, the last one
    // included, so that work on the body can follow its arrival. Only this loop touches the
    // decoder, so the frame stays put meanwhile.
    auto message = adapter->CommitDirectBody(count);
    // Picks the finished frame if these bytes completed it, otherwise the one still filling; with
    // neither, the actor is not called.
    if (auto* arrived = message ? &*message : adapter->PendingRequest()) {
        if (const auto actor = GetDmtpActor()) {
            co_await actor->InputArrivingBody(*arrived);
        }
    }
    // A completed frame thus reaches the actor twice: first as an arriving body, then as a whole
    // message.
    if (message) {
        co_await HandleMessage(*message);
    }
}

asio::awaitable<void> TcpDmtpClient::OnTcpClosing(ClosingEventArgs& e) {
    // Raised whatever the handled flag: the connection closes either way.
    const auto plugins = GetPluginManager();
    if (plugins && !plugins->DisposedValue()) {
        co_await plugins->RaiseAsync<IDmtpClosingPlugin>(Sender(), e);
    }
}

asio::awaitable<void> TcpDmtpClient::OnTcpClosed(std::uint64_t generation, ClosedEventArgs& e) {
    auto self = shared_from_this();
    // A newer socket may already be handshaking: its actor state is not this socket's.
    if (const auto actor = GetDmtpActor()) {
        // If generation 3 closes while 4 is current, the actor is left alone. Going offline has to
        // precede the closed plugins: ConnectAsync returns at once while the actor is online, so a
        // plugin reconnecting from there would get no handshake.
        RunIfCurrent(generation, [&actor] { actor->GoOffline(); });
    }
    if (IsDisposed()) {
        co_return;
    }
    co_await OnDmtpClosed(e);
}

} // namespace pelmo::dmtp
