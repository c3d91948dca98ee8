/*
 * Runs a simulator in a child process and drives it with fixed-size binary records over a pair of
 * descriptors. The child first writes its port, which the constructor reads, and then answers one
 * Command with one Reply until its input ends. Nothing in a Reply says which Command it belongs
 * to, so calls to Push must not overlap.
 */
#include "PushingSimulator.h"

#include "BenchSimulator.h"
#include "SimFileSource.h"
#include "SimTransfer.h"
#include "WholeIo.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace pelmo::bench {

namespace {

// Crosses the process boundary as raw bytes, so it must stay trivially copyable: a std::string
// here would send a pointer that means nothing to the other side.
struct Command {
    std::int64_t length = 0;
    std::int32_t sectionSize = 0;
    std::int32_t window = 1;
    std::array<char, 64> name{};
};

struct Reply {
    std::uint8_t ok = 0;
    double seconds = 0;
    std::int32_t sections = 0;
    std::array<char, 32> stage{};
};

// Cuts text that does not fit and still ends it with a zero: a 70-character name arrives as its
// first 63 characters.
template <std::size_t N> void CopyText(std::array<char, N>& into, const std::string& text) {
    std::snprintf(into.data(), N, "%s", text.c_str());
}

// The child: reports the simulator's port, then pushes what each command asks for until the
// parent closes its end.
int RunChild(int commands, int replies) {
    try {
        auto simulator = StartBenchSimulator();
        const std::uint16_t port = simulator->Port();
        if (WriteAll(replies, &port, sizeof port)) {
            Command command;
            // Fails once the parent's end closes, which is the normal way out and leads to exit
            // code 0.
            while (ReadAll(commands, &command, sizeof command)) {
                printersim::SimPush push;
                push.source = printersim::SimFileSource::Pattern(command.length);
                push.name = command.name.data();
                push.path = push.name;
                push.sectionSize = command.sectionSize;
                push.window = command.window;
                push.timeout = std::chrono::seconds(30);
                const auto start = std::chrono::steady_clock::now();
                const auto outcome = simulator->Push(std::move(push));
                Reply reply;
                reply.seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                reply.ok = outcome.ok ? 1 : 0;
                reply.sections = outcome.sectionsAcknowledged;
                // The message goes last, so it is the first to lose characters when the text
                // exceeds 31.
                CopyText(reply.stage, outcome.stage + " " + std::to_string(outcome.status) + " " +
                                          outcome.message.value_or(""));
                if (!WriteAll(replies, &reply, sizeof reply)) {
                    break;
                }
            }
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "pushing simulator: %s\n", failure.what());
        return 1;
    }
    return 0;
}

} // namespace

PushingSimulator::PushingSimulator() : process_(RunChild) {
    if (!ReadAll(process_.FromChild(), &port_, sizeof port_)) {
        process_.Close();
        throw std::runtime_error("the pushing simulator did not start");
    }
}

PushingSimulator::Outcome PushingSimulator::Push(const std::string& name, std::int64_t length,
                                                 std::int32_t sectionSize, int window) {
    Command command;
    command.window = window;
    command.length = length;
    command.sectionSize = sectionSize;
    CopyText(command.name, name);
    Reply reply;
    // A push that fails still comes back as a Reply with ok at 0; the exception is for a broken
    // exchange with the child.
    if (!WriteAll(process_.ToChild(), &command, sizeof command) ||
        !ReadAll(process_.FromChild(), &reply, sizeof reply)) {
        throw std::runtime_error("the pushing simulator is gone");
    }
    return {reply.ok != 0, reply.seconds, reply.sections, reply.stage.data()};
}

} // namespace pelmo::bench
