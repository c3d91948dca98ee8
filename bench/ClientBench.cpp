// The DMTP client against the printer simulator on loopback: connect and handshake, ping
// round trips, and small frames per second in both directions through TcpDmtpClient.
#include "PrinterSimulator.h"
#include "SimFrame.h"

#include "dmtp/actor/DmtpActor.h"
#include "dmtp/async/DmtpThreadPool.h"
#include "dmtp/codec/frame/DmtpMessage.h"
#include "dmtp/plugins/EventArgs.h"
#include "dmtp/plugins/PluginInterfaces.h"
#include "dmtp/plugins/PluginManager.h"
#include "dmtp/tcp/SocketConfig.h"
#include "dmtp/tcp/TcpDmtpClient.h"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using namespace pelmo;

constexpr std::uint16_t kFeatureFlag = 44;
constexpr int kFramesPerBatch = 1000;

// Runs the operation on the protocol's pool while the calling thread blocks in get(), which also
// rethrows the operation's exception.
template <typename T> T Await(asio::awaitable<T> operation) {
    return asio::co_spawn(dmtp::DmtpThreadPool::Executor(), std::move(operation), asio::use_future).get();
}

// Counts the frames that reached the client's received plugins.
struct ReceivedCounter {
    std::mutex mutex;
    std::condition_variable changed;
    // A total over the counter's whole life; nothing resets it, so waiters must pass cumulative
    // targets.
    long long count = 0;

    void Add() {
        {
            std::lock_guard lock(mutex);
            ++count;
        }
        // Notifies after the lock is released, so that a woken waiter does not run straight into a
        // held mutex.
        changed.notify_all();
    }
    bool WaitFor(long long target) {
        std::unique_lock lock(mutex);
        // The predicate is checked before sleeping, so frames counted earlier are not missed;
        // false means that 30 s passed without reaching the target.
        return changed.wait_for(lock, 30s, [&] { return count >= target; });
    }
};

// A started simulator together with the means to connect clients to it. Each benchmark makes its
// own, so no recorded frames or links carry over between them.
struct Printer {
    Printer() {
        printersim::PrinterSimOptions options;
        options.port = 0;
        options.behaviour.verifyToken = "bench-token";
        simulator = std::make_unique<printersim::PrinterSimulator>(std::move(options));
        if (!simulator->Start()) {
            throw std::runtime_error(simulator->LastError());
        }
    }

    // Without a counter no received plugin is added. The lambdas share ownership of the counter,
    // so it outlives the benchmark's own pointer if the plugin does.
    std::shared_ptr<dmtp::SocketConfig> Config(std::shared_ptr<ReceivedCounter> counter = {}) const {
        auto config = std::make_shared<dmtp::SocketConfig>();
        // Port 0 in the options lets the system choose, so the real port is asked of the started
        // simulator.
        dmtp::SocketConfigExtension::SetRemoteIPHost(
            *config, dmtp::IPHost("127.0.0.1:" + std::to_string(simulator->Port())));
        dmtp::DmtpOption option;
        option.VerifyToken = "bench-token";
        option.Metadata = dmtp::Metadata{{"UserId", "7"}};
        dmtp::DmtpConfigExtension::SetDmtpOption(*config, option);
        if (counter) {
            config->ConfigurePlugins = [counter](dmtp::PluginManager& manager) {
                manager.Add<dmtp::IDmtpReceivedPlugin>(
                    [counter](dmtp::DmtpMessageEventArgs&) -> asio::awaitable<void> {
                        counter->Add();
                        co_return;
                    });
            };
        }
        return config;
    }

    std::shared_ptr<dmtp::TcpDmtpClient> Connect(std::shared_ptr<ReceivedCounter> counter = {}) const {
        auto client = dmtp::TcpDmtpClient::Create();
        Await(client->SetupAsync(Config(std::move(counter))));
        Await(client->ConnectAsync(5000ms));
        return client;
    }

    std::unique_ptr<printersim::PrinterSimulator> simulator;
};

// The actor is taken by value and the body is a local, so both live in the coroutine's frame
// across every suspension. The whole batch is one coroutine: Await's handover to the pool is paid
// once for 1000 frames, not for each.
asio::awaitable<void> SendFrames(std::shared_ptr<dmtp::DmtpActor> actor, int count) {
    const std::array<std::uint8_t, 16> body{};
    for (int i = 0; i < count; ++i) {
        co_await actor->SendAsync(kFeatureFlag, body);
    }
}

void Quiet() {
    spdlog::set_level(spdlog::level::warn);
}

void BM_ConnectAndHandshake(benchmark::State& state) {
    Quiet();
    Printer printer;
    for (auto _ : state) {
        auto client = printer.Connect();
        // Only connecting is measured; disposing of the client happens with the clock stopped.
        state.PauseTiming();
        client->Dispose();
        state.ResumeTiming();
    }
}
// Real time, because the work runs on pool threads while this one blocks, and its own CPU time
// would leave that out.
BENCHMARK(BM_ConnectAndHandshake)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PingRoundTrip(benchmark::State& state) {
    Quiet();
    Printer printer;
    auto client = printer.Connect();
    auto actor = client->GetDmtpActor();
    for (auto _ : state) {
        // The time includes handing the coroutine to the pool and waking this thread, not just the
        // exchange on the socket.
        if (!Await(actor->PingAsync(5000ms))) {
            state.SkipWithError("the ping was not answered");
            break;
        }
    }
    client->Dispose();
}
BENCHMARK(BM_PingRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Client to printer: each frame is awaited before the next, as the actor's callers do.
void BM_SmallFramesSent(benchmark::State& state) {
    Quiet();
    Printer printer;
    auto client = printer.Connect();
    auto actor = client->GetDmtpActor();
    // The wait below counts every frame in the record, so anything recorded while connecting must
    // go first.
    printer.simulator->ClearRecord();
    for (auto _ : state) {
        Await(SendFrames(actor, kFramesPerBatch));
        // The batch ends when the simulator has recorded the frames, so the time covers their
        // arrival and not just the handing over to the socket.
        if (!printer.simulator->WaitFor(
                [](const printersim::SimRecord& r) {
                    return r.frames.size() >= std::size_t{kFramesPerBatch};
                },
                30s)) {
            state.SkipWithError("the frames did not all arrive");
            break;
        }
        state.PauseTiming();
        // Needed between batches: the 1000 old frames would satisfy the next wait at once. It is
        // left out of the time.
        printer.simulator->ClearRecord();
        state.ResumeTiming();
    }
    // Makes the report show frames per second: 5 iterations count as 5000 items.
    state.SetItemsProcessed(state.iterations() * kFramesPerBatch);
    client->Dispose();
}
BENCHMARK(BM_SmallFramesSent)->Unit(benchmark::kMillisecond)->UseRealTime();

// Printer to client: a burst of frames decoded, dispatched and handed to the received plugins.
void BM_SmallFramesReceived(benchmark::State& state) {
    Quiet();
    Printer printer;
    auto counter = std::make_shared<ReceivedCounter>();
    auto client = printer.Connect(counter);
    std::vector<std::uint8_t> burst;
    // The burst is encoded once, before the loop, so the timed part holds no encoding, only
    // sending and receiving.
    for (int i = 0; i < kFramesPerBatch; ++i) {
        const auto frame = printersim::SimFrame::Encode(kFeatureFlag, "0123456789abcdef");
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    long long expected = 0;
    for (auto _ : state) {
        // Follows the counter's running total: the first burst waits for 1000 frames, the second
        // for 2000, the third for 3000.
        expected += kFramesPerBatch;
        printer.simulator->SendRaw(burst);
        // Blocks until the plugin has counted the whole burst, so bursts do not overlap and each
        // iteration covers exactly one.
        if (!counter->WaitFor(expected)) {
            state.SkipWithError("the frames did not all arrive");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFramesPerBatch);
    client->Dispose();
}
BENCHMARK(BM_SmallFramesReceived)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
