#pragma once

#include "dmtp/codec/frame/AdapterOption.h"
#include "dmtp/codec/frame/DmtpMessage.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace spdlog {
class logger;
}

namespace pelmo::dmtp {

// The pull decoder that cuts a received byte stream into frames. The owner calls
// TryParseRequest again and again on one received chunk while the chunk has bytes left;
// each call delivers at most one message. A frame split over chunks is delivered by the
// call that brings its last byte; its body is filled in place, never re-copied.
//
// A frame whose body exceeds PackageSizeLimit is logged and its body skipped, so the stream
// stays in step. A wrong head or a negative body length raises DmtpProtocolError: the
// stream cannot be trusted any more and the owner must abort the connection.
class DmtpAdapter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::int32_t DefaultPackageSizeLimit = 10'485'760;

    DmtpAdapter();

    std::int32_t PackageSizeLimit = DefaultPackageSizeLimit;
    bool CacheExpiryEnabled = false;
    std::chrono::milliseconds CacheExpiry{1000};
    bool RefreshCacheTimeOnReceive = true;

    // Applies what the option sets; a null option fails with ArgumentNull.
    void Config(const AdapterOption* option);
    void SetLogger(std::shared_ptr<spdlog::logger> logger) { logger_ = std::move(logger); }
    // Binds the adapter to its owner, once; a second owner fails with AdapterAlreadyUsed.
    void OnLoaded(const void* owner);
    const void* Owner() const { return owner_; }
    void SetClock(Clock clock) { clock_ = std::move(clock); }

    std::optional<DmtpMessage> TryParseRequest(ByteBlock& input);
    // While a body misses at least `step` bytes, the free space of that body, grown for `step`
    // more, so that the owner can read the next bytes straight into it; empty otherwise. The
    // span never reaches past the body, so the next frame's bytes never land in it.
    std::span<std::uint8_t> DirectBodyBuffer(std::int32_t step);
    // The bytes the pending frame body still misses; 0 while no body is pending or one is
    // being skipped. Drops an expired cache first, as DirectBodyBuffer does.
    std::int32_t PendingBodyMissing();
    // `count` bytes were read into the span DirectBodyBuffer gave; the frame when they were its
    // last ones.
    std::optional<DmtpMessage> CommitDirectBody(std::int32_t count);
    void Reset();
    // Runs Reset when asked, and logs the message at error level when asked.
    void OnError(const std::exception* error, const std::string& message, bool reset, bool log);

    // Decoder state, for the owner's diagnostics and for tests.
    const DmtpMessage* PendingRequest() const { return pending_ ? &*pending_ : nullptr; }
    // For a reader of a body that is still arriving.
    DmtpMessage* PendingRequest() { return pending_ ? &*pending_ : nullptr; }
    std::int32_t MissingLength() const { return missingLength_; }
    // Bytes held of an incomplete frame (header bytes, or body bytes of the pending message).
    std::int32_t CachedLength() const;
    std::int32_t CacheCapacity() const;
    std::int64_t SkippingLength() const { return skipLength_; }
    std::chrono::steady_clock::time_point CacheStamp() const { return cacheStamp_; }

private:
    // Makes the pending body hold at least `more` bytes beyond what it has.
    void GrowPendingBody(std::int32_t more);
    // `input` is null when the header came from the cache.
    std::optional<DmtpMessage> StartFrame(std::span<const std::uint8_t> header, ByteBlock* input);
    std::optional<DmtpMessage> FillBody(ByteBlock& input);
    DmtpMessage TakePending();
    void RenewStamp();

    std::optional<DmtpMessage> pending_;
    std::array<std::uint8_t, DmtpMessage::HeaderLength> header_{};
    std::int32_t headerLength_ = 0;
    std::int32_t missingLength_ = 0;
    std::int64_t skipLength_ = 0;
    std::chrono::steady_clock::time_point cacheStamp_;
    std::shared_ptr<spdlog::logger> logger_;
    const void* owner_ = nullptr;
    Clock clock_;
};

} // namespace pelmo::dmtp
