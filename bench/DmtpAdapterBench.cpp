// The frame decoder on a stream cut into 64 KiB chunks, as a socket delivers it, beside a
// plain memcpy of the same bytes: 1 MiB frames measure the body path, empty frames the
// per-frame cost.
#include "dmtp/codec/frame/DmtpAdapter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using pelmo::dmtp::ByteBlock;
using pelmo::dmtp::DmtpAdapter;
using pelmo::dmtp::DmtpMessage;

constexpr std::size_t kChunk = 64 * 1024;

std::vector<std::uint8_t> Stream(std::size_t bodySize, std::size_t frames) {
    ByteBlock out;
    const std::vector<std::uint8_t> body(bodySize, 0x5A);
    for (std::size_t i = 0; i < frames; ++i) {
        DmtpMessage::WriteFrame(out, 20, body);
    }
    return {out.Memory().begin(), out.Memory().end()};
}

void Decode(benchmark::State& state, std::size_t bodySize, std::size_t frames) {
    const auto stream = Stream(bodySize, frames);
    ByteBlock chunk(static_cast<std::int32_t>(kChunk));
    for (auto _ : state) {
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
        if (delivered != frames) {
            state.SkipWithError("frames lost");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
}

void BM_Decode1MiBFrames(benchmark::State& state) {
    Decode(state, 1024 * 1024, 16);
}
void BM_DecodeEmptyFrames(benchmark::State& state) {
    Decode(state, 0, 64 * 1024);
}

// The same bytes copied chunk by chunk into the receive buffer and once more into a body
// buffer: the floor the decoder's two copies cannot beat.
void BM_Memcpy1MiBFrames(benchmark::State& state) {
    const auto stream = Stream(1024 * 1024, 16);
    std::vector<std::uint8_t> chunk(kChunk);
    std::vector<std::uint8_t> body(stream.size());
    for (auto _ : state) {
        for (std::size_t offset = 0; offset < stream.size(); offset += kChunk) {
            const auto length = std::min(kChunk, stream.size() - offset);
            std::memcpy(chunk.data(), stream.data() + offset, length);
            std::memcpy(body.data() + offset, chunk.data(), length);
        }
        benchmark::DoNotOptimize(body.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

} // namespace

BENCHMARK(BM_Decode1MiBFrames);
BENCHMARK(BM_Memcpy1MiBFrames);
BENCHMARK(BM_DecodeEmptyFrames);
