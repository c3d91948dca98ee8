#pragma once

#include "SimTransfer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pelmo::printersim {

// One step of a script that the printer plays on a connection once the client is online.
struct SimStep {
    enum class Kind {
        Wait,  // `milliseconds`
        Ping,  // a PingRequest, waiting at most `milliseconds` for the answer
        Close, // a Close frame with `text` as its reason
        Drop,  // the socket is closed without a word; the script ends
        Raw,   // `bytes` as they are, hostile or not
        Frame, // a frame with `flag` and `text` as its body
        Push,  // `push`: the printer pushes a file; the script goes on when it ended
        Pull,  // `pull`: the printer pulls a file; the script goes on when it ended
        // `count` announcements of `push`, one after the other, each left open (a hostile
        // printer holding pushes it never sends)
        Announce,
        // `push` is announced and its first section sent; a second push of the same target
        // takes it over and completes; then the first goes on with its old handle
        Takeover,
    };

    Kind kind = Kind::Wait;
    int milliseconds = 0;
    std::uint16_t flag = 0;
    std::string text;
    std::vector<std::uint8_t> bytes;
    SimPush push;
    SimPull pull;
    int count = 1;
};

} // namespace pelmo::printersim
