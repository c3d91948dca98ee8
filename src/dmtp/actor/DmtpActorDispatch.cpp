#include "dmtp/actor/DmtpActor.h"
#include "dmtp/codec/frame/DmtpMessage.h"

#include <spdlog/logger.h>

namespace pelmo::dmtp {

asio::awaitable<bool> DmtpActor::InputReceivedData(DmtpMessage& message) {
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
    if (flag == HandshakeRequest) {
        co_await OnHandshakeRequest(message);
        co_return true;
    }
    co_await DispatchGuarded(message);
    co_return true;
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
        case CreateChannelResponse:
        case ChannelData:
            co_await OnChannelMessage(message);
            break;
        default:
            break; // 10 to 19 are reserved
        }
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown error";
    }
    if (failure) {
        LogDispatchError(message.ProtocolFlags, *failure);
    }
}

asio::awaitable<void> DmtpActor::OnChannelMessage(DmtpMessage& message) {
    // Channels are not served by this client: the message is consumed and noted.
    if (auto logger = Logger()) {
        logger->warn("Channel message with protocol={} dropped: channels are not supported.",
                     message.ProtocolFlags);
    }
    co_return;
}

} // namespace pelmo::dmtp
