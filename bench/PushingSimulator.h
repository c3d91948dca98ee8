#pragma once

#include "ChildProcess.h"

#include <cstdint>
#include <string>

namespace pelmo::bench {

// A printer simulator in a child process that pushes files to whoever connected to it last,
// so that the measuring process holds only the receiving side. The child lives until the
// object is destroyed or the parent exits.
class PushingSimulator {
public:
    struct Outcome {
        bool ok = false;
        // From the announcement to the finished reply, measured in the child.
        double seconds = 0;
        int sections = 0;
        std::string stage;
    };

    // Forks: call it before the process starts any thread. Throws when the simulator fails.
    PushingSimulator();
    PushingSimulator(const PushingSimulator&) = delete;
    PushingSimulator& operator=(const PushingSimulator&) = delete;

    std::uint16_t Port() const { return port_; }
    // Pushes `length` pattern bytes named `name` in sections of `sectionSize`, `window` of
    // them in flight, to the newest connection and waits for the outcome.
    Outcome Push(const std::string& name, std::int64_t length, std::int32_t sectionSize, int window);

private:
    ChildProcess process_;
    std::uint16_t port_ = 0;
};

} // namespace pelmo::bench
