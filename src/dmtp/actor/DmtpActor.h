#pragma once

#include "dmtp/actor/DmtpActorHooks.h"
#include "dmtp/async/AsyncEvent.h"
#include "dmtp/async/Cancellation.h"
#include "dmtp/async/WaitHandlePool.h"
#include "dmtp/channels/ChannelTable.h"
#include "dmtp/codec/json/DmtpJsonContext.h"
#include "dmtp/codec/packages/Metadata.h"
#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/codec/texts/Result.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>

namespace spdlog {
class logger;
}

namespace pelmo::dmtp {

class ChannelPackage;
class DmtpMessage;
class IDmtpActorObject;
class PackageRouterEventArgs;

// The protocol endpoint of one connection. It owns no socket: frames leave through the
// TransportSendAsync hook and arrive through InputReceivedData, one at a time, from the
// owner's receive path. Shared between the owner, its hooks and background work, so it
// lives in a shared_ptr; every coroutine that may outlive its caller holds one.
class DmtpActor : public std::enable_shared_from_this<DmtpActor> {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    enum Flag : std::uint16_t {
        Close = 0,
        HandshakeRequest = 1,
        HandshakeResponse = 2,
        ResetIdRequest = 3,
        ResetIdResponse = 4,
        PingRequest = 5,
        PingResponse = 6,
        CreateChannelRequest = 7,
        CreateChannelResponse = 8,
        ChannelData = 9,
        FirstFeatureFlag = 20,
    };

    // `executor` runs the work the actor starts on its own (the handshaked notification).
    DmtpActor(bool allowRoute, asio::any_io_executor executor);
    ~DmtpActor();
    DmtpActor(const DmtpActor&) = delete;
    DmtpActor& operator=(const DmtpActor&) = delete;

    bool AllowRoute() const { return allowRoute_; }
    bool Online() const { return online_.load(); }
    std::optional<std::string> Id() const;
    void SetId(std::optional<std::string> id);
    std::chrono::system_clock::time_point LastActiveTime() const;
    WaitHandlePool& GetWaitHandlePool() { return waitHandlePool_; }

    std::weak_ptr<IDmtpActorObject> Client;
    void SetLogger(std::shared_ptr<spdlog::logger> logger);
    std::shared_ptr<spdlog::logger> Logger() const;
    void SetHooks(DmtpActorHooks hooks);
    DmtpActorHooks Hooks() const;
    // Tests replace the clock of LastActiveTime.
    void SetClock(Clock clock) { clock_ = std::move(clock); }
    // How long a HandshakeResponse holds the receive path back while the handshake that it
    // answered processes it.
    std::chrono::milliseconds HandshakeGateTimeout{5000};

    asio::awaitable<void> SendAsync(std::uint16_t flag, std::span<const std::uint8_t> body);
    asio::awaitable<void> SendStringAsync(std::uint16_t flag, std::string text);
    template <typename T> asio::awaitable<void> SendJsonObjectAsync(std::uint16_t flag, const T& body) {
        return SendStringAsync(flag, DmtpJsonContext::Serialize(body));
    }
    // Fails with DmtpError when the text is not the body, or is the literal null.
    template <typename T> static std::unique_ptr<T> ResolveJsonObject(std::string_view text) {
        auto body = DmtpJsonContext::Deserialize<T>(text);
        if (!body) {
            throw DmtpError("The body is null.");
        }
        return body;
    }

    // True when the actor consumed the message; false for feature flags (20 and above).
    asio::awaitable<bool> InputReceivedData(DmtpMessage& message);

    // Works on a frame's body while the rest of it still arrives, so that the work overlaps
    // the arrival (a pushed file section is written as it comes). It may give the body its
    // whole length at once; it never moves or changes the bytes. What it starts goes into the
    // frame's ArrivalWork, which the frame's dispatch finds. Set by the sub-actor that owns the
    // flag, as a plain lambda that holds the sub-actor weakly.
    using ArrivingBodyReader = std::function<asio::awaitable<void>(DmtpMessage& frame)>;
    void SetArrivingBodyReader(std::uint16_t flag, ArrivingBodyReader reader);
    // The owner's receive path hands over a frame after a read into its body, the last read
    // included. Runs the reader of its flag, if any; an error is logged, never thrown.
    asio::awaitable<void> InputArrivingBody(DmtpMessage& frame);

    asio::awaitable<void> HandshakeAsync(std::optional<std::string> verifyToken,
                                         std::optional<std::string> id, std::chrono::milliseconds timeout,
                                         std::optional<Metadata> metadata, CancellationToken cancellation);

    asio::awaitable<Result> CloseAsync(std::optional<std::string> message);
    asio::awaitable<Result> SendCloseAsync(std::optional<std::string> message);
    asio::awaitable<void> OnClosed(bool manual, std::optional<std::string> message);
    // The synchronous part of a close: under the lock, takes an online actor offline and
    // cancels its waiters. True when this call did it.
    bool GoOffline();

    asio::awaitable<bool> PingAsync(std::chrono::milliseconds timeout);
    // How many pings of this actor have started, from any caller: lets one pinging loop see
    // that another pinged the link at the same moment.
    std::uint64_t PingsStarted() const { return pingsStarted_.load(); }
    asio::awaitable<bool> PrivatePingAsync(std::optional<std::string> targetId,
                                           std::chrono::milliseconds timeout);
    asio::awaitable<bool> TryRouteAsync(PackageRouterEventArgs& e);
    asio::awaitable<std::shared_ptr<DmtpActor>> TryFindDmtpActor(std::string targetId);

    asio::awaitable<void> OnHandshaking(DmtpVerifyEventArgs& e);
    asio::awaitable<void> OnHandshaked(DmtpVerifyEventArgs& e);
    asio::awaitable<void> OnIdChanged(IdChangedEventArgs& e);
    asio::awaitable<void> OnCreatedChannel(CreateChannelEventArgs& e);

    // The sub-actor registry: at most one actor per type. A sub-actor with a Dispose()
    // member is disposed with this actor.
    template <typename T> bool TryAddActor(std::shared_ptr<T> actor) {
        if (!actor) {
            throw ArgumentNull::ForParameter("actor");
        }
        std::function<void()> dispose;
        if constexpr (requires(T & a) { a.Dispose(); }) {
            dispose = [actor] { actor->Dispose(); };
        }
        return AddSubActor(std::type_index(typeid(T)), actor, std::move(dispose));
    }
    template <typename T> std::shared_ptr<T> GetActor() const {
        return std::static_pointer_cast<T>(FindSubActor(std::type_index(typeid(T))));
    }

    // The channels the peer opened on this connection; they end when the connection closes.
    ChannelTable& Channels() { return *channels_; }
    // Registers a channel under the actor's lock; a created one is announced to the hook in
    // the background.
    ChannelTable::Creation RequestCreateChannel(std::int32_t id, std::optional<std::string> targetId,
                                                std::shared_ptr<Metadata> metadata);
    // Hands the package to its channel; a package for no channel is dropped.
    void QueueChannelPackage(std::unique_ptr<ChannelPackage> package);
    asio::awaitable<void> SendChannelPackageAsync(const ChannelPackage& package);

    // Logs, when there is a logger, the error text of a message that failed while it was
    // dispatched. Sub-actors that consume feature flags log through it too, so that every
    // dispatch error of a connection reads alike.
    void LogDispatchError(std::uint16_t flag, const std::string& message) const;

    // Releases hooks, sub-actors, waiters and the gate, once, online or not.
    void Dispose();
    bool IsDisposed() const { return disposed_.load(); }

private:
    struct SubActor {
        std::shared_ptr<void> Actor;
        std::function<void()> Dispose;
    };

    bool AddSubActor(std::type_index type, std::shared_ptr<void> actor, std::function<void()> dispose);
    std::shared_ptr<void> FindSubActor(std::type_index type) const;
    void Touch();
    void StartHandshakedNotification(std::shared_ptr<DmtpVerifyEventArgs> e);
    void StartCreatedChannelNotification(std::int32_t channelId, std::shared_ptr<Metadata> metadata);

    asio::awaitable<void> OnHandshakeRequest(DmtpMessage& message);
    asio::awaitable<void> AnswerHandshakeRequest(DmtpMessage& message);
    asio::awaitable<void> OnHandshakeResponse(DmtpMessage& message);
    asio::awaitable<void> OnResetIdRequest(DmtpMessage& message);
    asio::awaitable<void> OnResetIdResponse(DmtpMessage& message);
    asio::awaitable<void> OnPingRequest(DmtpMessage& message);
    asio::awaitable<void> OnPingResponse(DmtpMessage& message);
    asio::awaitable<void> OnCreateChannelRequest(DmtpMessage& message);
    asio::awaitable<void> OnCreateChannelResponse(DmtpMessage& message);
    asio::awaitable<void> OnChannelData(DmtpMessage& message);
    asio::awaitable<void> DispatchGuarded(DmtpMessage& message);

    const bool allowRoute_;
    asio::any_io_executor executor_;
    std::atomic<bool> online_{false};
    std::atomic<bool> disposed_{false};
    std::atomic<std::chrono::system_clock::rep> lastActiveTime_;
    std::atomic<std::uint64_t> pingsStarted_{0};
    Clock clock_;
    WaitHandlePool waitHandlePool_;
    AsyncEvent handshakeGate_{false};

    mutable std::mutex lock_;
    std::optional<std::string> id_;
    std::shared_ptr<spdlog::logger> logger_;
    DmtpActorHooks hooks_;
    std::unordered_map<std::type_index, SubActor> subActors_;
    std::unordered_map<std::uint16_t, ArrivingBodyReader> arrivingBodyReaders_;
    const std::shared_ptr<ChannelTable> channels_ = std::make_shared<ChannelTable>();
};

} // namespace pelmo::dmtp
