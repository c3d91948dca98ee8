#include "SimulatorFarm.h"

#include "BenchLink.h"
#include "BenchSimulator.h"
#include "SimFrame.h"
#include "SimSession.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace pelmo::bench {

namespace {

bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const auto count = ::write(fd, bytes, size);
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

bool ReadAll(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const auto count = ::read(fd, bytes, size);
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

void Serve(printersim::PrinterSimulator& simulator, const SimulatorFarm::Feed& feed) {
    auto frame = std::make_shared<std::vector<std::uint8_t>>(
        printersim::SimFrame::Header(feed.dataFlag, static_cast<std::int32_t>(feed.frameBody)));
    frame->resize(frame->size() + feed.frameBody, 0x5A);
    simulator.SetFrameHandler(feed.requestFlag,
                              [frame](printersim::SimSession& session, const printersim::SimFrame& request) {
                                  const int count = std::stoi(request.BodyText());
                                  for (int i = 0; i < count; ++i) {
                                      session.SendRaw(*frame);
                                  }
                              });
}

// The child: starts the simulators, reports their ports and serves until the parent closes
// its end of `stop` (or exits).
[[noreturn]] void RunChild(int count, const std::optional<SimulatorFarm::Feed>& feed, int ports, int stop) {
    int status = 0;
    try {
        QuietLogs();
        std::vector<std::unique_ptr<printersim::PrinterSimulator>> simulators;
        std::vector<std::uint16_t> numbers;
        for (int i = 0; i < count; ++i) {
            simulators.push_back(StartBenchSimulator());
            if (feed) {
                Serve(*simulators.back(), *feed);
            }
            numbers.push_back(simulators.back()->Port());
        }
        if (WriteAll(ports, numbers.data(), numbers.size() * sizeof(std::uint16_t))) {
            char ignored = 0;
            while (::read(stop, &ignored, 1) != 0 && errno == EINTR) {
            }
        }
        simulators.clear();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "simulators: %s\n", failure.what());
        status = 1;
    }
    ::_exit(status);
}

} // namespace

SimulatorFarm::SimulatorFarm(int count, std::optional<Feed> feed) {
    int ports[2];
    int stop[2];
    if (::pipe2(ports, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (::pipe2(stop, O_CLOEXEC) != 0) {
        ::close(ports[0]);
        ::close(ports[1]);
        throw std::runtime_error("pipe failed");
    }
    std::fflush(nullptr);
    child_ = ::fork();
    if (child_ == 0) {
        ::close(ports[0]);
        ::close(stop[1]);
        RunChild(count, feed, ports[1], stop[0]);
    }
    ::close(ports[1]);
    ::close(stop[0]);
    stop_ = stop[1];
    ports_.resize(static_cast<std::size_t>(count));
    const bool started =
        child_ > 0 && ReadAll(ports[0], ports_.data(), ports_.size() * sizeof(std::uint16_t));
    ::close(ports[0]);
    if (!started) {
        Close();
        throw std::runtime_error("the simulators did not start");
    }
}

SimulatorFarm::~SimulatorFarm() {
    Close();
}

void SimulatorFarm::Close() {
    if (stop_ >= 0) {
        ::close(stop_);
        stop_ = -1;
    }
    if (child_ > 0) {
        ::waitpid(child_, nullptr, 0);
        child_ = -1;
    }
}

} // namespace pelmo::bench
