#include "PushingSimulator.h"

#include "BenchSimulator.h"
#include "SimFileSource.h"
#include "SimTransfer.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace pelmo::bench {

namespace {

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

bool Transfer(int fd, void* data, std::size_t size, bool write) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const auto count = write ? ::write(fd, bytes, size) : ::read(fd, bytes, size);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

template <std::size_t N> void CopyText(std::array<char, N>& into, const std::string& text) {
    std::snprintf(into.data(), N, "%s", text.c_str());
}

[[noreturn]] void RunChild(int commands, int replies) {
    int status = 0;
    try {
        auto simulator = StartBenchSimulator();
        const std::uint16_t port = simulator->Port();
        if (Transfer(replies, const_cast<std::uint16_t*>(&port), sizeof port, true)) {
            Command command;
            while (Transfer(commands, &command, sizeof command, false)) {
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
                CopyText(reply.stage, outcome.stage + " " + std::to_string(outcome.status) + " " +
                                          outcome.message.value_or(""));
                if (!Transfer(replies, &reply, sizeof reply, true)) {
                    break;
                }
            }
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "pushing simulator: %s\n", failure.what());
        status = 1;
    }
    ::_exit(status);
}

} // namespace

PushingSimulator::PushingSimulator() {
    int commands[2];
    int replies[2];
    if (::pipe2(commands, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (::pipe2(replies, O_CLOEXEC) != 0) {
        ::close(commands[0]);
        ::close(commands[1]);
        throw std::runtime_error("pipe failed");
    }
    std::fflush(nullptr);
    child_ = ::fork();
    if (child_ == 0) {
        ::close(commands[1]);
        ::close(replies[0]);
        RunChild(commands[0], replies[1]);
    }
    ::close(commands[0]);
    ::close(replies[1]);
    commands_ = commands[1];
    replies_ = replies[0];
    if (child_ < 0 || !Transfer(replies_, &port_, sizeof port_, false)) {
        Close();
        throw std::runtime_error("the pushing simulator did not start");
    }
}

PushingSimulator::~PushingSimulator() {
    Close();
}

PushingSimulator::Outcome PushingSimulator::Push(const std::string& name, std::int64_t length,
                                                 std::int32_t sectionSize, int window) {
    Command command;
    command.window = window;
    command.length = length;
    command.sectionSize = sectionSize;
    CopyText(command.name, name);
    Reply reply;
    if (!Transfer(commands_, &command, sizeof command, true) ||
        !Transfer(replies_, &reply, sizeof reply, false)) {
        throw std::runtime_error("the pushing simulator is gone");
    }
    return {reply.ok != 0, reply.seconds, reply.sections, reply.stage.data()};
}

void PushingSimulator::Close() {
    for (int* fd : {&commands_, &replies_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    if (child_ > 0) {
        ::waitpid(child_, nullptr, 0);
        child_ = -1;
    }
}

} // namespace pelmo::bench
