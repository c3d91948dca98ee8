// A printer's large scan pushed to the client: the printer simulator (in a child process)
// pushes a file in 512 KiB sections over loopback to a TcpDmtpClient with the file-transfer
// feature, and the same simulator pushes the same bytes to a minimal receive-and-write sink
// in this process; both write into one folder. Rounds alternate which goes first. Prints
// each push's throughput, the ratio of the client's to the sink's, and the client's peak
// resident memory against its resident memory when idle and connected.
//
// --rounds=N (PELMO_BENCH_PUSH_ROUNDS, default 3), --mib=N (PELMO_BENCH_PUSH_MIB, default
// 1024), --window=N (PELMO_BENCH_PUSH_WINDOW, sections the printer keeps in flight,
// default 1 as a printer sends them), --folder=PATH (PELMO_BENCH_PUSH_FOLDER, default a new folder in the
// temporary folder; give one on the disk to be measured).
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
               int window, std::int64_t length, bool measurePeak) {
    Settle(folder / name);
    if (measurePeak) {
        ResetPeak();
    }
    const auto outcome = simulator.Push(name, length, kSectionSize, window);
    PushRun run;
    run.peakKiB = measurePeak ? StatusKiB("VmHWM:") : 0;
    if (!outcome.ok || fs::file_size(folder / name) != static_cast<std::uintmax_t>(length)) {
        throw std::runtime_error(name + ": the push failed at " + outcome.stage);
    }
    run.mibPerSecond = static_cast<double>(length) / (1024.0 * 1024.0) / outcome.seconds;
    Settle(folder / name);
    return run;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int Measure(bench::PushingSimulator& simulator, const fs::path& folder, int rounds, int window,
            std::int64_t length) {
    bench::QuietLogs();
    dmtp::DmtpThreadPool::Instance();
    auto client = ConnectClient(simulator.Port(), folder);
    std::this_thread::sleep_for(200ms);
    const long idleKiB = StatusKiB("VmRSS:");
    std::printf("pushing %lld bytes in sections of %d (%lld sections, %d in flight) into %s, %d rounds\n",
                static_cast<long long>(length), kSectionSize,
                static_cast<long long>(length / kSectionSize + 1), window, folder.c_str(), rounds);
    std::printf("%-6s %14s %14s %8s %14s\n", "round", "client MiB/s", "sink MiB/s", "ratio",
                "client peak KiB");

    std::vector<double> ratios;
    std::vector<double> clientRates;
    std::vector<double> sinkRates;
    long worstPeak = 0;
    for (int round = 0; round < rounds; ++round) {
        auto viaClient = [&] {
            // The client's link is the newest open one once the sink's has closed.
            return PushTo(simulator, folder, "client-" + std::to_string(round) + ".bin", window, length,
                          true);
        };
        auto viaSink = [&] {
            PushRun run;
            {
                bench::PushSink sink(simulator.Port(), folder);
                run = PushTo(simulator, folder, "sink-" + std::to_string(round) + ".bin", window, length,
                             false);
            }
            std::this_thread::sleep_for(200ms);
            return run;
        };
        PushRun clientRun;
        PushRun sinkRun;
        if (round % 2 == 0) {
            clientRun = viaClient();
            sinkRun = viaSink();
        } else {
            sinkRun = viaSink();
            clientRun = viaClient();
        }
        const double ratio = clientRun.mibPerSecond / sinkRun.mibPerSecond;
        ratios.push_back(ratio);
        clientRates.push_back(clientRun.mibPerSecond);
        sinkRates.push_back(sinkRun.mibPerSecond);
        worstPeak = std::max(worstPeak, clientRun.peakKiB);
        std::printf("%-6d %14.1f %14.1f %8.3f %14ld\n", round, clientRun.mibPerSecond, sinkRun.mibPerSecond,
                    ratio, clientRun.peakKiB);
    }
    const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("median: client %.1f MiB/s, sink %.1f MiB/s, ratio %.3f (range %.3f-%.3f; goal >= 0.90)\n",
                Median(clientRates), Median(sinkRates), Median(ratios), *lowest, *highest);
    std::printf("resident: idle and connected %ld KiB, peak during a push %ld KiB, +%.1f MiB (goal <= 32)\n",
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
            status = Measure(simulator, folder, rounds, window, length);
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
