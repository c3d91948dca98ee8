// A printer's large scan pushed to the client: the printer simulator (in a child process)
// pushes a file in 512 KiB sections over loopback to a TcpDmtpClient with the file-transfer
// feature, and in the same round the same bytes to three minimal receivers in this process:
// one that writes each section once its frame is in, one that writes with a second thread as
// the bytes arrive, and one that answers without writing (the protocol's ceiling on this
// transport). All write into one folder; rounds rotate which goes first. Prints each push's
// throughput, the client's ratio to the overlapped receiver and to the ceiling (the two that
// count), and the client's peak resident memory against its resident memory when idle and
// connected.
//
// --rounds=N (PELMO_BENCH_PUSH_ROUNDS, default 3), --mib=N (PELMO_BENCH_PUSH_MIB, default
// 1024), --window=N (PELMO_BENCH_PUSH_WINDOW, sections the printer keeps in flight,
// default 1 as a printer sends them), --folder=PATH (PELMO_BENCH_PUSH_FOLDER, default a new folder in the
// temporary folder; give one on the disk to be measured), --client-only=1
// (PELMO_BENCH_PUSH_CLIENT_ONLY: no receivers beside the client, so that a tracer counting
// system calls sees only the client's).
#include "BenchLink.h"
#include "PushSink.h"
#include "PushingSimulator.h"

#include "dmtp/async/DmtpThreadPool.h"
#include "dmtp/files/transfer/DmtpFileTransferFeature.h"
#include "dmtp/plugins/EventArgs.h"
#include "dmtp/plugins/PluginInterfaces.h"
#include "dmtp/plugins/PluginManager.h"
#include "dmtp/tcp/SocketConfig.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace pelmo;
namespace fs = std::filesystem;

constexpr std::int32_t kSectionSize = 512 * 1024;

std::string Setting(int argc, char** argv, std::string_view name, const char* variable,
                    std::string fallback) {
    const std::string prefix = "--" + std::string(name) + "=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument.starts_with(prefix)) {
            return std::string(argument.substr(prefix.size()));
        }
    }
    const char* value = std::getenv(variable);
    return value && *value ? value : fallback;
}

// VmRSS or VmHWM of this process in KiB.
long StatusKiB(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field)) {
            return std::atol(line.c_str() + field.size());
        }
    }
    return -1;
}

void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::shared_ptr<dmtp::TcpDmtpClient> ConnectClient(std::uint16_t port, const fs::path& folder) {
    auto config = std::make_shared<dmtp::SocketConfig>();
    dmtp::SocketConfigExtension::SetRemoteIPHost(*config, dmtp::IPHost("127.0.0.1:" + std::to_string(port)));
    dmtp::DmtpOption option;
    option.VerifyToken = bench::kBenchToken;
    option.Metadata = dmtp::Metadata{{"UserId", "7"}};
    dmtp::DmtpConfigExtension::SetDmtpOption(*config, option);
    config->ConfigurePlugins = [folder](dmtp::PluginManager& manager) {
        manager.Emplace<dmtp::DmtpFileTransferFeature>();
        manager.Add<dmtp::IDmtpFileTransferringPlugin>(
            [folder](dmtp::FileTransferringEventArgs& e) -> asio::awaitable<void> {
                e.IsPermitted = true;
                const auto name = e.FileInfo && e.FileInfo->Name ? *e.FileInfo->Name : std::string("unnamed");
                e.SavePath = (folder / fs::path(name).filename()).string();
                co_await e.InvokeNext();
            });
    };
    auto client = dmtp::TcpDmtpClient::Create();
    bench::Await(client->SetupAsync(config));
    bench::Await(client->ConnectAsync(5000ms));
    return client;
}

struct PushRun {
    double mibPerSecond = 0;
    long peakKiB = 0;
};

// Starts each push from a clean page cache state, so that one run's write-back does not
// slow the next.
void Settle(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
    ::sync();
}

PushRun PushTo(bench::PushingSimulator& simulator, const fs::path& folder, const std::string& name,
               int window, std::int64_t length, bool measurePeak, bool written = true) {
    Settle(folder / name);
    if (measurePeak) {
        ResetPeak();
    }
    const auto outcome = simulator.Push(name, length, kSectionSize, window);
    PushRun run;
    run.peakKiB = measurePeak ? StatusKiB("VmHWM:") : 0;
    const auto size = written ? static_cast<std::uintmax_t>(length) : 0;
    if (!outcome.ok || fs::file_size(folder / name) != size) {
        throw std::runtime_error(name + ": the push failed at " + outcome.stage);
    }
    run.mibPerSecond = static_cast<double>(length) / (1024.0 * 1024.0) / outcome.seconds;
    Settle(folder / name);
    return run;
}

struct Spread {
    double lowest = 0;
    double median = 0;
    double highest = 0;
};

Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

// The receivers of one round, in the order of the columns.
enum Receiver { kClient, kWholeSink, kOverlappedSink, kCeilingSink, kReceivers };

int Measure(bench::PushingSimulator& simulator, const fs::path& folder, int rounds, int window,
            std::int64_t length, bool clientOnly) {
    bench::QuietLogs();
    dmtp::DmtpThreadPool::Instance();
    auto client = ConnectClient(simulator.Port(), folder);
    std::this_thread::sleep_for(200ms);
    const long idleKiB = StatusKiB("VmRSS:");
    std::printf("pushing %lld bytes in sections of %d (%lld sections, %d in flight) into %s, %d rounds\n",
                static_cast<long long>(length), kSectionSize,
                static_cast<long long>(length / kSectionSize + 1), window, folder.c_str(), rounds);
    std::printf("MiB/s of: the client; sinks that write once a frame is in (whole), while it arrives\n"
                "(overlap), not at all (ceiling). Ratios are the client's to the overlap and the ceiling.\n");
    std::printf("%-6s %10s %10s %10s %10s %9s %9s %12s\n", "round", "client", "whole", "overlap", "ceiling",
                "/overlap", "/ceiling", "peak KiB");

    std::vector<std::vector<double>> rates(kReceivers);
    std::vector<double> toOverlap;
    std::vector<double> toCeiling;
    long worstPeak = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto suffix = std::string("-") + std::to_string(round) + ".bin";
        auto viaSink = [&](bench::PushSink::Kind kind, const std::string& name) {
            PushRun run;
            {
                bench::PushSink sink(simulator.Port(), folder, kind);
                run = PushTo(simulator, folder, name + suffix, window, length, false,
                             kind != bench::PushSink::Kind::AnswerOnly);
            }
            std::this_thread::sleep_for(200ms);
            return run;
        };
        std::vector<PushRun> runs(kReceivers);
        for (int turn = 0; turn < kReceivers; ++turn) {
            const int receiver = (round + turn) % kReceivers;
            if (clientOnly && receiver != kClient) {
                continue;
            }
            switch (receiver) {
            case kClient:
                // The client's link is the newest open one once a sink's has closed.
                runs[kClient] = PushTo(simulator, folder, "client" + suffix, window, length, true);
                break;
            case kWholeSink:
                runs[kWholeSink] = viaSink(bench::PushSink::Kind::WriteWhole, "whole");
                break;
            case kOverlappedSink:
                runs[kOverlappedSink] = viaSink(bench::PushSink::Kind::WriteAsTheyArrive, "overlap");
                break;
            default:
                runs[kCeilingSink] = viaSink(bench::PushSink::Kind::AnswerOnly, "ceiling");
                break;
            }
        }
        for (int receiver = 0; receiver < kReceivers; ++receiver) {
            rates[receiver].push_back(runs[receiver].mibPerSecond);
        }
        toOverlap.push_back(runs[kClient].mibPerSecond / runs[kOverlappedSink].mibPerSecond);
        toCeiling.push_back(runs[kClient].mibPerSecond / runs[kCeilingSink].mibPerSecond);
        worstPeak = std::max(worstPeak, runs[kClient].peakKiB);
        std::printf("%-6d %10.1f %10.1f %10.1f %10.1f %9.3f %9.3f %12ld\n", round, runs[kClient].mibPerSecond,
                    runs[kWholeSink].mibPerSecond, runs[kOverlappedSink].mibPerSecond,
                    runs[kCeilingSink].mibPerSecond, toOverlap.back(), toCeiling.back(),
                    runs[kClient].peakKiB);
    }
    const char* names[kReceivers] = {"client", "whole", "overlap", "ceiling"};
    for (int receiver = 0; receiver < kReceivers; ++receiver) {
        const auto spread = SpreadOf(rates[receiver]);
        std::printf("%-8s MiB/s min %.1f median %.1f max %.1f\n", names[receiver], spread.lowest,
                    spread.median, spread.highest);
    }
    const auto overlap = SpreadOf(toOverlap);
    const auto ceiling = SpreadOf(toCeiling);
    std::printf("client / overlap: min %.3f median %.3f max %.3f (goal >= 1.0)\n", overlap.lowest,
                overlap.median, overlap.highest);
    std::printf("client / ceiling: min %.3f median %.3f max %.3f (goal >= 0.8)\n", ceiling.lowest,
                ceiling.median, ceiling.highest);
    std::printf("resident: idle and connected %ld KiB, peak during a push %ld KiB, +%.1f MiB (goal <= 2)\n",
                idleKiB, worstPeak, static_cast<double>(worstPeak - idleKiB) / 1024.0);
    client->Dispose();
    dmtp::DmtpThreadPool::Shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const int rounds =
            std::max(1, std::stoi(Setting(argc, argv, "rounds", "PELMO_BENCH_PUSH_ROUNDS", "3")));
        const int window =
            std::max(1, std::stoi(Setting(argc, argv, "window", "PELMO_BENCH_PUSH_WINDOW", "1")));
        const std::int64_t length =
            std::stoll(Setting(argc, argv, "mib", "PELMO_BENCH_PUSH_MIB", "1024")) * 1024 * 1024;
        auto folderSetting = Setting(argc, argv, "folder", "PELMO_BENCH_PUSH_FOLDER", "");
        const bool ownFolder = folderSetting.empty();
        const fs::path folder =
            ownFolder ? fs::temp_directory_path() / ("pelmo-push-bench-" + std::to_string(::getpid()))
                      : fs::path(folderSetting);
        fs::create_directories(folder);
        int status = 1;
        {
            // Before any thread exists: the child is forked here.
            bench::PushingSimulator simulator;
            status = Measure(simulator, folder, rounds, window, length,
                             Setting(argc, argv, "client-only", "PELMO_BENCH_PUSH_CLIENT_ONLY", "0") == "1");
        }
        if (ownFolder) {
            fs::remove_all(folder);
        }
        return status;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "file push: %s\n", failure.what());
        return 1;
    }
}
