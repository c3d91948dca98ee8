/*
 * Hosts a group of simulators in a child process, which sends their ports back as one block and
 * then waits for its stop descriptor to close. The parent's constructor reads exactly that block,
 * so both sides depend on the same count.
 */
#include "SimulatorFarm.h"

#include "BenchLink.h"
#include "BenchSimulator.h"
#include "SimFrame.h"
#include "SimSession.h"
#include "WholeIo.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace pelmo::bench {

namespace {

// Builds the reply frame once; the handler's shared pointer keeps it alive after this function
// returns.
void Serve(printersim::PrinterSimulator& simulator, const SimulatorFarm::Feed& feed) {
    auto frame = std::make_shared<std::vector<std::uint8_t>>(
        printersim::SimFrame::Header(feed.dataFlag, static_cast<std::int32_t>(feed.frameBody)));
    frame->resize(frame->size() + feed.frameBody, 0x5A);
    simulator.SetFrameHandler(feed.requestFlag,
                              [frame](printersim::SimSession& session, const printersim::SimFrame& request) {
                                  // A body of "3" sends the frame three times, zero or a negative
                                  // count sends none, and text that is no number makes stoi throw.
                                  const int count = std::stoi(request.BodyText());
                                  for (int i = 0; i < count; ++i) {
                                      session.SendRaw(*frame);
                                  }
                              });
}

// The child: starts the simulators, reports their ports and serves until the parent closes
// its end of `stop` (or exits).
int RunChild(int count, const std::optional<SimulatorFarm::Feed>& feed, int ports, int stop) {
    try {
        QuietLogs();
        std::vector<std::unique_ptr<printersim::PrinterSimulator>> simulators;
        std::vector<std::uint16_t> numbers;
        for (int i = 0; i < count; ++i) {
            simulators.push_back(StartBenchSimulator());
            // The handler is in place before the port is reported, so no request from the parent
            // can come ahead of it.
            if (feed) {
                Serve(*simulators.back(), *feed);
            }
            numbers.push_back(simulators.back()->Port());
        }
        if (WriteAll(ports, numbers.data(), numbers.size() * sizeof(std::uint16_t))) {
            char ignored = 0;
            // A read of 0 means the other end has closed; a read interrupted by a signal is
            // started again.
            while (::read(stop, &ignored, 1) != 0 && errno == EINTR) {
            }
        }
        simulators.clear();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "simulators: %s\n", failure.what());
        return 1;
    }
    return 0;
}

} // namespace

// The callable receives the descriptor to read first, while RunChild takes the one to write first,
// hence the swapped order.
SimulatorFarm::SimulatorFarm(int count, std::optional<Feed> feed)
    : process_([count, feed](int stop, int ports) { return RunChild(count, feed, ports, stop); }) {
    ports_.resize(static_cast<std::size_t>(count));
    if (!ReadAll(process_.FromChild(), ports_.data(), ports_.size() * sizeof(std::uint16_t))) {
        process_.Close();
        throw std::runtime_error("the simulators did not start");
    }
}

} // namespace pelmo::bench
