/*
 * Sorts received frames by their flag. A close comes first, flags from FirstFeatureFlag up are
 * left to the caller, and a handshake request has its own error handling. The rest pass through a
 * guarded switch that logs failures, so that one bad frame does not break the receive path. Bodies
 * that are still arriving use a separate entry, which looks up a reader by flag.
 */
#include "dmtp/actor/DmtpActor.h"
#include "dmtp/codec/frame/DmtpMessage.h"

namespace pelmo::dmtp {

asio::awaitable<bool> DmtpActor::InputReceivedData(DmtpMessage& message) {
    // Counts as activity for any frame, even one that fails later or is not consumed here.
    Touch();
    const auto flag = message.ProtocolFlags;
    if (flag == Close) {
        // Not guarded: an error of the close hooks belongs to the owner's receive path.
        co_await OnClosed(false, message.GetBodyString());
        co_return true;
    }
    if (flag >= FirstFeatureFlag) {
        co_return false;
    }
    // Kept out of the guard because a failed request must also close the connection, not just be
    // logged.
    if (flag == HandshakeRequest) {
        co_await OnHandshakeRequest(message);
        co_return true;
    }
    co_await DispatchGuarded(message);
    co_return true;
}

asio::awaitable<void> DmtpActor::InputArrivingBody(DmtpMessage& frame) {
    ArrivingBodyReader reader;
    {
        std::lock_guard guard(lock_);
        const auto found = arrivingBodyReaders_.find(frame.ProtocolFlags);
        if (found == arrivingBodyReaders_.end()) {
            co_return;
        }
        // Copied so that the lock is released before the await: the reader may suspend, resume on
        // another thread or call back into this actor.
        reader = found->second;
    }
    std::optional<std::string> failure;
    try {
        co_await reader(frame);
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown error";
    }
    if (failure) {
        LogDispatchError(frame.ProtocolFlags, *failure);
    }
}

asio::awaitable<void> DmtpActor::DispatchGuarded(DmtpMessage& message) {
    std::optional<std::string> failure;
    try {
        switch (message.ProtocolFlags) {
        case HandshakeResponse:
            co_await OnHandshakeResponse(message);
            break;
        case ResetIdRequest:
            co_await OnResetIdRequest(message);
            break;
        case ResetIdResponse:
            co_await OnResetIdResponse(message);
            break;
        case PingRequest:
            co_await OnPingRequest(message);
            break;
        case PingResponse:
            co_await OnPingResponse(message);
            break;
        case CreateChannelRequest:
            co_await OnCreateChannelRequest(message);
            break;
        case CreateChannelResponse:
            co_await OnCreateChannelResponse(message);
            break;
        case ChannelData:
            co_await OnChannelData(message);
            break;
        default:
            break; // 10 to 19 are reserved
        }
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown error";
    }
    // The error ends with this log line; the frame still counts as consumed and the caller carries
    // on.
    if (failure) {
        LogDispatchError(message.ProtocolFlags, *failure);
    }
}

} // namespace pelmo::dmtp
