// The frame decoder on a stream cut into 64 KiB chunks, as a socket delivers it, beside a
// plain memcpy of the same bytes: 1 MiB frames measure the body path, empty frames the
// per-frame cost.
#include "dmtp/codec/frame/DmtpAdapter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <span>
#include <vector>

namespace {

using pelmo::dmtp::ByteBlock;
using pelmo::dmtp::DmtpAdapter;
using pelmo::dmtp::DmtpMessage;

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kBody = 1024 * 1024;
constexpr std::size_t kFrames = 16;

std::vector<std::uint8_t> Stream(std::size_t bodySize, std::size_t frames) {
    ByteBlock out;
    const std::vector<std::uint8_t> body(bodySize, 0x5A);
    for (std::size_t i = 0; i < frames; ++i) {
        DmtpMessage::WriteFrame(out, 20, body);
    }
    return {out.Memory().begin(), out.Memory().end()};
}

// The floor the decoder's two copies cannot beat: the stream copied chunk by chunk into the
// receive buffer and once more into a body buffer. Like the decoder, it skips each frame's
// header and fills one body-sized buffer that every frame reuses, so both write to the same
// amount of memory and neither gains from a cache the other does not get.
void CopyBodies(std::span<const std::uint8_t> stream, std::vector<std::uint8_t>& chunk,
                std::vector<std::uint8_t>& body) {
    const std::size_t frameLength = DmtpMessage::HeaderLength + body.size();
    for (std::size_t offset = 0; offset < stream.size(); offset += kChunk) {
        const auto length = std::min(kChunk, stream.size() - offset);
        std::memcpy(chunk.data(), stream.data() + offset, length);
        std::size_t done = 0;
        while (done < length) {
            const auto inFrame = (offset + done) % frameLength;
            if (inFrame < DmtpMessage::HeaderLength) {
                done += std::min(DmtpMessage::HeaderLength - inFrame, length - done);
                continue;
            }
            const auto bodyOffset = inFrame - DmtpMessage::HeaderLength;
            const auto count = std::min(body.size() - bodyOffset, length - done);
            std::memcpy(body.data() + bodyOffset, chunk.data() + done, count);
            done += count;
        }
    }
    benchmark::DoNotOptimize(body.data());
    benchmark::ClobberMemory();
}

std::size_t DecodeOnce(const std::vector<std::uint8_t>& stream, ByteBlock& chunk) {
    DmtpAdapter adapter;
    std::size_t delivered = 0;
    for (std::size_t offset = 0; offset < stream.size(); offset += kChunk) {
        const auto length = std::min(kChunk, stream.size() - offset);
        chunk.Reset();
        chunk.Write(std::span(stream.data() + offset, length));
        chunk.SetPosition(0);
        while (chunk.CanReadLength() > 0) {
            if (auto message = adapter.TryParseRequest(chunk)) {
                ++delivered;
                message->Dispose();
            }
        }
    }
    return delivered;
}

void Decode(benchmark::State& state, std::size_t bodySize, std::size_t frames) {
    const auto stream = Stream(bodySize, frames);
    ByteBlock chunk(static_cast<std::int32_t>(kChunk));
    for (auto _ : state) {
        if (DecodeOnce(stream, chunk) != frames) {
            state.SkipWithError("frames lost");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
}

void BM_Decode1MiBFrames(benchmark::State& state) {
    Decode(state, kBody, kFrames);
}
void BM_DecodeEmptyFrames(benchmark::State& state) {
    Decode(state, 0, 64 * 1024);
}

void BM_Memcpy1MiBFrames(benchmark::State& state) {
    const auto stream = Stream(kBody, kFrames);
    std::vector<std::uint8_t> chunk(kChunk);
    std::vector<std::uint8_t> body(kBody);
    for (auto _ : state) {
        CopyBodies(stream, chunk, body);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

// Decoder and memcpy floor alternately in every iteration, so that a busy machine slows both
// alike: "ratio" is the decoder's throughput over the floor's (1 would be free decoding).
void BM_Decode1MiBFramesVsMemcpy(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const auto stream = Stream(kBody, kFrames);
    ByteBlock block(static_cast<std::int32_t>(kChunk));
    std::vector<std::uint8_t> chunk(kChunk);
    std::vector<std::uint8_t> body(kBody);
    Clock::duration decoding{};
    Clock::duration copying{};
    for (auto _ : state) {
        const auto start = Clock::now();
        if (DecodeOnce(stream, block) != kFrames) {
            state.SkipWithError("frames lost");
            break;
        }
        const auto decoded = Clock::now();
        CopyBodies(stream, chunk, body);
        copying += Clock::now() - decoded;
        decoding += decoded - start;
        state.SetIterationTime(std::chrono::duration<double>(decoded - start).count());
    }
    const auto bytes = static_cast<double>(state.iterations() * stream.size()) / (1024.0 * 1024.0);
    const double decodeMiBs = bytes / std::chrono::duration<double>(decoding).count();
    const double copyMiBs = bytes / std::chrono::duration<double>(copying).count();
    state.counters["decode_MiBps"] = decodeMiBs;
    state.counters["memcpy_MiBps"] = copyMiBs;
    state.counters["ratio"] = decodeMiBs / copyMiBs;
}

} // namespace

BENCHMARK(BM_Decode1MiBFrames);
BENCHMARK(BM_Memcpy1MiBFrames);
BENCHMARK(BM_Decode1MiBFramesVsMemcpy)->UseManualTime();
BENCHMARK(BM_DecodeEmptyFrames);
