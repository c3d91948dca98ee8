// What idle links cost the whole process: 50 TcpDmtpClient links with heartbeat and polling
// on, connected to 50 printer simulators in a child process, left alone for a window; beside
// the same process idle for the same window with the protocol's pool and no links. Prints
// CPU time as a share of one core, threads, and resident memory per link.
//
// Window: --seconds=N or PELMO_BENCH_IDLE_SECONDS (default 10).
#include "BenchLink.h"
#include "BenchSettings.h"
#include "ProcessSample.h"
#include "SimulatorFarm.h"

#include "dmtp/async/DmtpThreadPool.h"

#include <cstdio>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace pelmo;

// Sets the number of simulators in the farm, and so of links, since Run opens one link per port.
// It also divides the per-link memory and decides the exit code. The row label "50 idle links"
// spells the number out, so the two change together.
constexpr int kLinks = 50;

// A pair of process samples around one stretch of time. CPU time and context switches are running
// totals, so their figures come from after minus before; threads and resident memory are momentary
// values and are read from one sample.
struct Window {
    bench::ProcessSample before;
    bench::ProcessSample after;

    double Seconds() const { return std::chrono::duration<double>(after.at - before.at).count(); }
    // User and system time summed over all threads, as a share of one core: 0.05 s of CPU in a 10
    // s window gives 0.5 %, and two fully busy threads would give 200 %.
    double CpuPercent() const {
        return 100.0 * (after.userSeconds + after.systemSeconds - before.userSeconds - before.systemSeconds) /
               Seconds();
    }
    double UserPercent() const { return 100.0 * (after.userSeconds - before.userSeconds) / Seconds(); }
    double SystemPercent() const { return 100.0 * (after.systemSeconds - before.systemSeconds) / Seconds(); }
    double SwitchesPerSecond() const {
        return static_cast<double>(after.voluntarySwitches - before.voluntarySwitches +
                                   after.involuntarySwitches - before.involuntarySwitches) /
               Seconds();
    }
};

// The calling thread sleeps through the window, so what is measured is the work of the other
// threads plus the small cost of sampling.
Window Idle(std::chrono::milliseconds length) {
    Window window;
    window.before = bench::ProcessSample::Take();
    std::this_thread::sleep_for(length);
    window.after = bench::ProcessSample::Take();
    return window;
}

void PrintRow(const char* name, const Window& window, long residentKiB) {
    std::printf("%-22s %8.1f %8.3f %8.3f %8.3f %10.1f %8d %10ld\n", name, window.Seconds(),
                window.CpuPercent(), window.UserPercent(), window.SystemPercent(), window.SwitchesPerSecond(),
                window.after.threads, residentKiB);
}

int Run(const bench::SimulatorFarm& farm, std::chrono::milliseconds length) {
    bench::QuietLogs();
    const auto start = bench::ProcessSample::Take();
    // Called for its side effect: the pool has to exist before the baseline window, or its threads
    // and memory would be charged to the links.
    dmtp::DmtpThreadPool::Instance();
    const auto baseline = Idle(length);

    // Holds the links for the whole window and until they are disposed at the end.
    std::vector<std::shared_ptr<dmtp::TcpDmtpClient>> links;
    for (const auto port : farm.Ports()) {
        bench::LinkSettings settings;
        settings.port = port;
        settings.heartbeat = true;
        settings.polling = true;
        links.push_back(bench::ConnectLink(settings));
    }
    // Taken between connecting and idling, so memory right after the handshakes can be told from
    // memory after the window. The CPU spent on connecting stays out of the loaded window, which
    // takes its own first sample.
    const auto connected = bench::ProcessSample::Take();
    const auto loaded = Idle(length);
    // Counted after the window, so a link that dropped while idle is missing from the sum and
    // turns the exit code to 1.
    int online = 0;
    for (const auto& link : links) {
        online += link->Online() ? 1 : 0;
    }

    // Compares the ends of both windows: growth from 20000 to 25000 KiB over 50 links is 100 KiB
    // per link.
    const double perLink = static_cast<double>(loaded.after.residentKiB - baseline.after.residentKiB) /
                           static_cast<double>(kLinks);
    std::printf("threads before the pool: %d; resident before the pool: %ld KiB\n", start.threads,
                start.residentKiB);
    std::printf("%-22s %8s %8s %8s %8s %10s %8s %10s\n", "case", "seconds", "cpu %", "user %", "sys %",
                "switch/s", "threads", "rss KiB");
    PrintRow("pool, no links", baseline, baseline.after.residentKiB);
    PrintRow("50 idle links", loaded, loaded.after.residentKiB);
    std::printf("links online at the end: %d of %d\n", online, kLinks);
    std::printf("resident per link: %.1f KiB right after connecting, %.1f KiB after the window\n",
                static_cast<double>(connected.residentKiB - baseline.after.residentKiB) / kLinks, perLink);
    // The goals are printed for the reader and not enforced; missing one leaves the exit code
    // unchanged.
    std::printf("goals: cpu %.3f %% of one core (< 1), threads %d (< 6), %.1f KiB per link (< 128)\n",
                loaded.CpuPercent(), loaded.after.threads, perLink);

    // The links are disposed while the pool they run on still exists; shutting the pool down comes
    // last.
    for (const auto& link : links) {
        link->Dispose();
    }
    dmtp::DmtpThreadPool::Shutdown();
    return online == kLinks ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const auto length = bench::SecondsSetting(argc, argv, "seconds", "PELMO_BENCH_IDLE_SECONDS", 10s);
    try {
        // Before any thread exists: the child is forked here.
        const bench::SimulatorFarm farm(kLinks, std::nullopt);
        // The farm is declared outside Run, so it outlives the links that Run opens and disposes.
        return Run(farm, length);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "idle links: %s\n", failure.what());
        return 1;
    }
}
