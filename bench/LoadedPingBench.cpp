// Whether a slow handler on some links holds the others: 50 TcpDmtpClient links to 50 printer
// simulators in a child process; 49 receive 512 KiB frames without pause, which their received
// plugin writes to a file of its own with pwrite and fdatasync on the file threads; the 50th
// stays idle and its ping round trip is measured, first with the 49 links quiet, then under the
// load. "ratio" is the loaded round trip over the quiet one.
//
// Length of the loaded phase: --seconds=N or PELMO_BENCH_LOAD_SECONDS (default 4). The files
// go to the folder of --dir=PATH, else PELMO_BENCH_DIR, else the system's temporary folder (a
// tmpfs makes fdatasync free, so run it once on a tmpfs and once on a disk). Under the load it
// also prints the protocol thread's share of a CPU and its share spent runnable but waiting.
#include "BenchLink.h"
#include "BenchSettings.h"
#include "SimulatorFarm.h"
#include "ThreadCpu.h"

#include "dmtp/actor/DmtpActor.h"
#include "dmtp/async/DmtpFileIoExecutor.h"
#include "dmtp/async/DmtpThreadPool.h"

#include <asio/use_awaitable.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string_view>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace pelmo;
using Clock = std::chrono::steady_clock;

constexpr int kLinks = 50;
constexpr std::uint16_t kData = 44;
constexpr std::uint16_t kRequest = 45;
constexpr std::size_t kFrameBody = 512 * 1024;
// Frames asked for ahead on each loaded link; every stored frame asks for one more.
constexpr int kAhead = 4;
// Each file cycles over this many frame-sized slots, so that it stays small.
constexpr int kSlots = 4;
constexpr auto kQuietPhase = 2s;
constexpr auto kPingPause = 10ms;
constexpr std::array<std::uint8_t, 1> kOneMore{'1'};
constexpr std::array<std::uint8_t, 1> kAheadText{'0' + kAhead};

// One loaded link: its file and what it has stored and asked for.
struct DiskLink {
    int file = -1;
    std::atomic<long long> frames{0};
    std::atomic<long long> bytes{0};
    std::atomic<long long> requested{0};
    std::atomic<int> failures{0};
    std::weak_ptr<dmtp::DmtpActor> actor;
};

asio::awaitable<void> Store(std::shared_ptr<DiskLink> link, std::shared_ptr<std::atomic<bool>> feeding,
                            dmtp::DmtpMessage& message) {
    if (message.ProtocolFlags != kData || !message.Body) {
        co_return;
    }
    const auto body = message.Body->Memory();
    const auto slot = static_cast<off_t>((link->frames.load() % kSlots) * static_cast<long long>(kFrameBody));
    // On the file threads, as the file transfer stores sections: the link waits for its own
    // write before its next frame, and no socket thread waits for the disk. The body stays
    // alive meanwhile, since the receive loop awaits this handler.
    const bool stored = co_await dmtp::DmtpFileIoExecutor::Run(
        [file = link->file, body, slot] {
            return ::pwrite(file, body.data(), body.size(), slot) == static_cast<ssize_t>(body.size()) &&
                   ::fdatasync(file) == 0;
        },
        asio::use_awaitable);
    if (!stored) {
        ++link->failures;
    }
    link->bytes += static_cast<long long>(body.size());
    ++link->frames;
    auto actor = link->actor.lock();
    if (!feeding->load() || !actor) {
        co_return;
    }
    ++link->requested;
    try {
        co_await actor->SendAsync(kRequest, kOneMore);
    } catch (const std::exception&) {
        ++link->failures;
    }
}

struct PingFigures {
    std::vector<double> micros;
    int failed = 0;

    double Mean() const {
        return micros.empty() ? 0 : std::accumulate(micros.begin(), micros.end(), 0.0) / micros.size();
    }
    double Quantile(double q) const {
        if (micros.empty()) {
            return 0;
        }
        auto sorted = micros;
        std::sort(sorted.begin(), sorted.end());
        return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
    }
};

PingFigures MeasurePings(dmtp::DmtpActor& actor, Clock::duration length) {
    PingFigures figures;
    const auto end = Clock::now() + length;
    while (Clock::now() < end) {
        const auto start = Clock::now();
        const bool answered = bench::Await(actor.PingAsync(5000ms));
        const auto elapsed = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        if (answered) {
            figures.micros.push_back(elapsed);
        } else {
            ++figures.failed;
        }
        std::this_thread::sleep_for(kPingPause);
    }
    return figures;
}

long long Sum(const std::vector<std::shared_ptr<DiskLink>>& links, std::atomic<long long> DiskLink::*member) {
    long long total = 0;
    for (const auto& link : links) {
        total += ((*link).*member).load();
    }
    return total;
}

bool Drained(const std::vector<std::shared_ptr<DiskLink>>& links) {
    return std::all_of(links.begin(), links.end(),
                       [](const auto& link) { return link->frames.load() >= link->requested.load(); });
}

void PrintPings(const char* name, const PingFigures& figures) {
    std::printf("%-28s %7zu %7d %10.1f %10.1f %10.1f %10.1f\n", name, figures.micros.size(), figures.failed,
                figures.Mean(), figures.Quantile(0.5), figures.Quantile(0.99), figures.Quantile(1.0));
}

std::filesystem::path FileFolder(int argc, char** argv) {
    constexpr std::string_view prefix = "--dir=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument.starts_with(prefix) && argument.size() > prefix.size()) {
            return std::filesystem::path(argument.substr(prefix.size()));
        }
    }
    if (const char* folder = std::getenv("PELMO_BENCH_DIR")) {
        return folder;
    }
    return std::filesystem::temp_directory_path();
}

int OpenScratchFile(const std::filesystem::path& folder) {
    auto name = (folder / "pelmo-loaded-ping-XXXXXX").string();
    const int file = ::mkstemp(name.data());
    if (file < 0) {
        throw std::runtime_error("cannot create a file in " + folder.string());
    }
    ::unlink(name.c_str());
    return file;
}

int Run(const bench::SimulatorFarm& farm, Clock::duration loadLength, const std::filesystem::path& folder) {
    bench::QuietLogs();
    std::printf("files in %s (%s)\n", folder.c_str(), bench::FileSystemName(folder.string()).c_str());
    const auto protocolThread = bench::ThreadCpu::ProtocolThread();

    const auto& ports = farm.Ports();
    bench::LinkSettings idleSettings;
    idleSettings.port = ports.front();
    auto idle = bench::ConnectLink(idleSettings);
    auto feeding = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::shared_ptr<DiskLink>> disks;
    std::vector<std::shared_ptr<dmtp::TcpDmtpClient>> loaded;
    for (std::size_t i = 1; i < ports.size(); ++i) {
        auto disk = std::make_shared<DiskLink>();
        disk->file = OpenScratchFile(folder);
        bench::LinkSettings settings;
        settings.port = ports[i];
        settings.received = [disk, feeding](dmtp::DmtpMessage& message) -> asio::awaitable<void> {
            co_await Store(disk, feeding, message);
        };
        loaded.push_back(bench::ConnectLink(settings));
        disk->actor = loaded.back()->GetDmtpActor();
        disks.push_back(disk);
    }

    auto actor = idle->GetDmtpActor();
    const auto quiet = MeasurePings(*actor, kQuietPhase);

    feeding->store(true);
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        disks[i]->requested += kAhead;
        bench::Await(loaded[i]->GetDmtpActor()->SendAsync(kRequest, kAheadText));
    }
    const auto loadStart = Clock::now();
    const auto bytesBefore = Sum(disks, &DiskLink::bytes);
    const auto cpuBefore = bench::ThreadCpu::Take(protocolThread);
    const auto underLoad = MeasurePings(*actor, loadLength);
    const auto cpuAfter = bench::ThreadCpu::Take(protocolThread);
    const auto bytesAfter = Sum(disks, &DiskLink::bytes);
    const auto loadSeconds = std::chrono::duration<double>(Clock::now() - loadStart).count();
    feeding->store(false);
    const auto drainEnd = Clock::now() + 20s;
    while (!Drained(disks) && Clock::now() < drainEnd) {
        std::this_thread::sleep_for(10ms);
    }

    int failures = 0;
    for (const auto& disk : disks) {
        failures += disk->failures.load();
    }
    std::printf("%-28s %7s %7s %10s %10s %10s %10s\n", "idle link's ping", "pings", "failed", "mean us",
                "p50 us", "p99 us", "max us");
    PrintPings("49 links quiet", quiet);
    PrintPings("49 links writing to disk", underLoad);
    std::printf("under load: %.1f s, %.2f GiB/s stored by the 49 links (%lld frames), %d write failures\n",
                loadSeconds,
                static_cast<double>(bytesAfter - bytesBefore) / (1024.0 * 1024.0 * 1024.0) / loadSeconds,
                Sum(disks, &DiskLink::frames), failures);
    std::printf("protocol thread under load: on a CPU %.0f %% of the time, runnable but waiting %.0f %%\n",
                100.0 * (cpuAfter.runSeconds - cpuBefore.runSeconds) / loadSeconds,
                100.0 * (cpuAfter.waitSeconds - cpuBefore.waitSeconds) / loadSeconds);
    const double ratio = quiet.Mean() > 0 ? underLoad.Mean() / quiet.Mean() : 0;
    std::printf("ratio (mean loaded / mean quiet): %.2f (goal <= 3); p99 ratio %.2f\n", ratio,
                quiet.Quantile(0.99) > 0 ? underLoad.Quantile(0.99) / quiet.Quantile(0.99) : 0);

    idle->Dispose();
    for (const auto& link : loaded) {
        link->Dispose();
    }
    dmtp::DmtpThreadPool::Shutdown();
    for (const auto& disk : disks) {
        ::close(disk->file);
    }
    return quiet.failed + underLoad.failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const auto length = bench::SecondsSetting(argc, argv, "seconds", "PELMO_BENCH_LOAD_SECONDS", 4s);
    try {
        // Before any thread exists: the child is forked here.
        const bench::SimulatorFarm farm(kLinks, bench::SimulatorFarm::Feed{kData, kRequest, kFrameBody});
        return Run(farm, length, FileFolder(argc, argv));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "loaded ping: %s\n", failure.what());
        return 1;
    }
}
