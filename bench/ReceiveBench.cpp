// One TcpDmtpClient link against the printer simulator on loopback, each case beside its
// plain-socket baseline in the same iteration, so that a busy machine slows both alike:
// 1 MiB frames received and read by a plugin against plain TCP moving the same bytes with
// the same writes (the whole burst handed to one call), the same pair with neither side reading the bytes
// (summing them caps both near the speed of the sum and hides the transport's own cost), and the ping round
// trip against a plain ping-pong of the same sizes. "ratio" is the link's figure over the baseline's.
#include "BenchLink.h"
#include "BenchSimulator.h"
#include "PlainPingPong.h"
#include "PlainStream.h"
#include "SimFrame.h"
#include "SimSession.h"

#include "dmtp/actor/DmtpActor.h"
#include "dmtp/codec/json/DmtpJsonBodies.h"
#include "dmtp/codec/json/DmtpJsonContext.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using namespace pelmo;
using Clock = std::chrono::steady_clock;

// The simulator sends the frames with kData and sends its prepared burst when it receives
// kSendBurst.
constexpr std::uint16_t kData = 44;
constexpr std::uint16_t kSendBurst = 45;
constexpr std::size_t kFrameBody = 1024 * 1024;
constexpr int kFramesPerBurst = 16;
// What the simulator's writes come to: it hands the socket the whole burst at once.
constexpr std::size_t kWriteSize = kFramesPerBurst * (8 + kFrameBody);

double Seconds(Clock::duration elapsed) {
    return std::chrono::duration<double>(elapsed).count();
}

// The frames that reached the received plugin, every byte of their bodies read when `touch`.
class ReceivedFrames {
public:
    explicit ReceivedFrames(bool touch) : touch_(touch) {}
    void Add(const dmtp::DmtpMessage& message) {
        std::uint64_t sum = 0;
        if (message.Body && touch_) {
            for (const auto byte : message.Body->Memory()) {
                sum += byte;
            }
        }
        checksum_ += sum;
        std::lock_guard lock(mutex_);
        if (++count_ >= target_) {
            changed_.notify_all();
        }
    }
    bool WaitFor(long long target) {
        std::unique_lock lock(mutex_);
        target_ = target;
        return changed_.wait_for(lock, 30s, [&] { return count_ >= target; });
    }
    std::uint64_t Checksum() const { return checksum_; }

private:
    const bool touch_;
    std::mutex mutex_;
    std::condition_variable changed_;
    long long count_ = 0;
    long long target_ = 0;
    std::atomic<std::uint64_t> checksum_{0};
};

// The burst the simulator sends next, handed over whole so that it writes without copying.
class PreparedBurst {
public:
    void Set(std::vector<std::uint8_t> bytes) {
        std::lock_guard lock(mutex_);
        bytes_ = std::move(bytes);
    }
    std::vector<std::uint8_t> Take() {
        std::lock_guard lock(mutex_);
        return std::move(bytes_);
    }

private:
    std::mutex mutex_;
    std::vector<std::uint8_t> bytes_;
};

std::vector<std::uint8_t> Burst() {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kFramesPerBurst * (printersim::SimFrame::HeaderLength + kFrameBody));
    for (int i = 0; i < kFramesPerBurst; ++i) {
        const auto header = printersim::SimFrame::Header(kData, static_cast<std::int32_t>(kFrameBody));
        bytes.insert(bytes.end(), header.begin(), header.end());
        bytes.resize(bytes.size() + kFrameBody, static_cast<std::uint8_t>(i + 1));
    }
    return bytes;
}

void ReceiveFrames(benchmark::State& state, bool touch) {
    bench::QuietLogs();
    auto simulator = bench::StartBenchSimulator();
    auto prepared = std::make_shared<PreparedBurst>();
    simulator->SetFrameHandler(kSendBurst,
                               [prepared](printersim::SimSession& session, const printersim::SimFrame&) {
                                   session.SendRaw(prepared->Take());
                               });
    auto received = std::make_shared<ReceivedFrames>(touch);
    bench::LinkSettings settings;
    settings.port = simulator->Port();
    settings.received = [received](dmtp::DmtpMessage& message) -> asio::awaitable<void> {
        received->Add(message);
        co_return;
    };
    auto client = bench::ConnectLink(settings);
    auto actor = client->GetDmtpActor();
    const auto burst = Burst();
    const std::array<std::uint8_t, 1> trigger{1};
    bench::PlainStream plain;
    Clock::duration linkTime{};
    Clock::duration plainTime{};
    long long expected = 0;
    for (auto _ : state) {
        prepared->Set(burst);
        const auto start = Clock::now();
        bench::Await(actor->SendAsync(kSendBurst, trigger));
        expected += kFramesPerBurst;
        if (!received->WaitFor(expected)) {
            state.SkipWithError("the frames did not all arrive");
            break;
        }
        const auto link = Clock::now() - start;
        plainTime += plain.Move(burst, kWriteSize, touch, touch ? 64 * 1024 : kFrameBody);
        linkTime += link;
        state.SetIterationTime(Seconds(link));
    }
    benchmark::DoNotOptimize(received->Checksum() + plain.Checksum());
    const double mebibytes =
        static_cast<double>(state.iterations()) * static_cast<double>(burst.size()) / (1024.0 * 1024.0);
    const double linkRate = mebibytes / Seconds(linkTime);
    const double plainRate = mebibytes / Seconds(plainTime);
    state.counters["link_MiBps"] = linkRate;
    state.counters["plain_MiBps"] = plainRate;
    state.counters["ratio"] = linkRate / plainRate;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(burst.size()));
    client->Dispose();
}

void BM_Receive1MiBFrames(benchmark::State& state) {
    ReceiveFrames(state, true);
}
BENCHMARK(BM_Receive1MiBFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Receive1MiBFramesUntouched(benchmark::State& state) {
    ReceiveFrames(state, false);
}
BENCHMARK(BM_Receive1MiBFramesUntouched)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

struct PingFrameSizes {
    std::size_t request = 0;
    std::size_t response = 0;
};

// The sizes of a ping's two frames as they cross the wire, taken from a real exchange: the
// request as the simulator recorded it, the answer as the simulator builds it.
PingFrameSizes MeasurePingFrames() {
    auto simulator = bench::StartBenchSimulator(true);
    bench::LinkSettings settings;
    settings.port = simulator->Port();
    auto client = bench::ConnectLink(settings);
    simulator->ClearRecord();
    const bool answered = bench::Await(client->GetDmtpActor()->PingAsync(5000ms));
    client->Dispose();
    if (!answered) {
        throw std::runtime_error("the ping was not answered");
    }
    for (const auto& seen : simulator->Record().frames) {
        if (seen.frame.flag != dmtp::DmtpActor::PingRequest) {
            continue;
        }
        auto answer = dmtp::DmtpJsonContext::Deserialize<dmtp::WaitPing>(seen.frame.BodyText());
        answer->Status = 1;
        answer->SwitchId();
        return {printersim::SimFrame::HeaderLength + seen.frame.body.size(),
                printersim::SimFrame::HeaderLength + dmtp::DmtpJsonContext::Serialize(*answer).size()};
    }
    throw std::runtime_error("the simulator saw no ping");
}

// A link to a simulator, and the plain ping-pong with the same frame sizes beside it.
struct PingRig {
    PingRig()
        : sizes((bench::QuietLogs(), MeasurePingFrames())), simulator(bench::StartBenchSimulator()),
          client(Connect(simulator->Port())), actor(client->GetDmtpActor()),
          plain(sizes.request, sizes.response) {}
    ~PingRig() { client->Dispose(); }
    PingRig(const PingRig&) = delete;
    PingRig& operator=(const PingRig&) = delete;

    static std::shared_ptr<dmtp::TcpDmtpClient> Connect(std::uint16_t port) {
        bench::LinkSettings settings;
        settings.port = port;
        return bench::ConnectLink(settings);
    }

    PingFrameSizes sizes;
    std::unique_ptr<printersim::PrinterSimulator> simulator;
    std::shared_ptr<dmtp::TcpDmtpClient> client;
    std::shared_ptr<dmtp::DmtpActor> actor;
    bench::PlainPingPong plain;
};

// One ping's mean time on the link and on the plain pair, and their ratio, over `pings` pings.
void ReportPingTimes(benchmark::State& state, Clock::duration linkTime, Clock::duration plainTime,
                     double pings) {
    const double linkMicros = Seconds(linkTime) * 1e6 / pings;
    const double plainMicros = Seconds(plainTime) * 1e6 / pings;
    state.counters["link_us"] = linkMicros;
    state.counters["plain_us"] = plainMicros;
    state.counters["ratio"] = linkMicros / plainMicros;
}

void BM_PingRoundTrip(benchmark::State& state) {
    PingRig rig;
    auto& actor = rig.actor;
    auto& plain = rig.plain;
    const auto& sizes = rig.sizes;
    Clock::duration linkTime{};
    Clock::duration plainTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!bench::Await(actor->PingAsync(5000ms))) {
            state.SkipWithError("the ping was not answered");
            break;
        }
        const auto link = Clock::now() - start;
        plainTime += plain.RoundTrip();
        linkTime += link;
        state.SetIterationTime(Seconds(link));
    }
    ReportPingTimes(state, linkTime, plainTime, static_cast<double>(state.iterations()));
    state.counters["request_B"] = static_cast<double>(sizes.request);
    state.counters["response_B"] = static_cast<double>(sizes.response);
}
BENCHMARK(BM_PingRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The same ping, run by a thread outside the protocol's pool on an io_context of its own: the
// request leaves from that thread and the answer wakes it, with no hop through the pool.
void BM_PingRoundTripFromItsOwnThread(benchmark::State& state) {
    PingRig rig;
    asio::io_context io;
    Clock::duration linkTime{};
    Clock::duration plainTime{};
    for (auto _ : state) {
        bool answered = false;
        const auto start = Clock::now();
        asio::co_spawn(io, rig.actor->PingAsync(5000ms),
                       [&answered](std::exception_ptr error, bool value) { answered = !error && value; });
        io.restart();
        io.run();
        const auto link = Clock::now() - start;
        if (!answered) {
            state.SkipWithError("the ping was not answered");
            break;
        }
        plainTime += rig.plain.RoundTrip();
        linkTime += link;
        state.SetIterationTime(Seconds(link));
    }
    ReportPingTimes(state, linkTime, plainTime, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PingRoundTripFromItsOwnThread)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// Pings one after another from a coroutine on the protocol's pool, as the heartbeat sends
// them: the round trip without the hand-over from and back to a foreign thread that every
// single Await above adds. The time shown is that of a batch of 32; link_us is one ping's.
asio::awaitable<Clock::duration> PingBatch(std::shared_ptr<dmtp::DmtpActor> actor, int count) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (!co_await actor->PingAsync(5000ms)) {
            throw std::runtime_error("the ping was not answered");
        }
    }
    co_return Clock::now() - start;
}

void BM_PingRoundTripOnThePool(benchmark::State& state) {
    constexpr int kBatch = 32;
    PingRig rig;
    Clock::duration linkTime{};
    Clock::duration plainTime{};
    for (auto _ : state) {
        const auto link = bench::Await(PingBatch(rig.actor, kBatch));
        for (int i = 0; i < kBatch; ++i) {
            plainTime += rig.plain.RoundTrip();
        }
        linkTime += link;
        // The whole batch is one iteration: timing each as a single ping made the library
        // run 32 times the iterations its minimum time needs.
        state.SetIterationTime(Seconds(link));
    }
    ReportPingTimes(state, linkTime, plainTime, static_cast<double>(state.iterations()) * kBatch);
}
BENCHMARK(BM_PingRoundTripOnThePool)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace
