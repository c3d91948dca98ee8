#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace pelmo::printersim {

enum class HandshakeMode {
    Accept, // Status 1 when the token matches (or no token is required)
    Refuse, // Status 2 with the refusal message, whatever the token
    Silent, // the request is recorded and never answered
};

// How the simulated printer answers. Tests change it between steps; every new request
// reads the values current at that moment.
struct PrinterSimBehaviour {
    HandshakeMode handshakeMode = HandshakeMode::Accept;
    // The token the printer expects; none accepts any token.
    std::optional<std::string> verifyToken;
    // The Message of a refused handshake; the client reports it as the refusal's reason.
    std::string refusalMessage = "远程终端拒绝该操作，反馈信息：Token不可用。";
    // The actor id granted to the client; none hands back the id the client asked for.
    std::optional<std::string> grantedId = std::string("printer-sim-client");
    // How long the printer takes before it answers a handshake.
    std::chrono::milliseconds handshakeDelay{0};
    bool answerPings = true;
    // The Status of ping answers: 1 is success, anything else makes the client's ping fail.
    std::uint8_t pingAnswerStatus = 1;
    // False: every new connection is closed right after it was accepted.
    bool acceptConnections = true;
    // True: frames are still read and recorded, but nothing is answered or handled, as a
    // printer whose link died without either socket noticing.
    bool silent = false;
};

} // namespace pelmo::printersim
