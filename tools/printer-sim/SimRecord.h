#pragma once

#include "SimFrame.h"
#include "SimTransfer.h"

#include "dmtp/codec/packages/Metadata.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelmo::printersim {

// One HandshakeRequest as the printer received it. `body` is the exact text, kept so that
// tests can check the client's JSON to the byte.
struct SeenHandshake {
    int connection = 0;
    std::optional<std::string> token;
    std::optional<std::string> id;
    std::optional<pelmo::dmtp::Metadata> metadata;
    std::int32_t sign = 0;
    std::string body;
    bool accepted = false;
};

struct SeenFrame {
    int connection = 0;
    SimFrame frame;
};

struct SeenClose {
    int connection = 0;
    // None for an empty Close body.
    std::optional<std::string> reason;
};

// Everything the printer saw, in arrival order. Connections are numbered from 0 in the
// order they were accepted.
struct SimRecord {
    int connections = 0;
    int disconnects = 0;
    // Closed right after accept because the printer refuses connections.
    int refusedConnections = 0;
    int pingsAnswered = 0;
    std::vector<SeenHandshake> handshakes;
    std::vector<SeenFrame> frames;
    std::vector<SeenClose> closes;
    // Every push and pull the printer played, in the order they ended.
    std::vector<SimTransferOutcome> transfers;
    // Bodies the printer could not read, and streams that were not DMTP.
    std::vector<std::string> protocolErrors;

    std::vector<SimFrame> FramesWithFlag(std::uint16_t flag) const {
        std::vector<SimFrame> found;
        for (const auto& seen : frames) {
            if (seen.frame.flag == flag) {
                found.push_back(seen.frame);
            }
        }
        return found;
    }
};

} // namespace pelmo::printersim
