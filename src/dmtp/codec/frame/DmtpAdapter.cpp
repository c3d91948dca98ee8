/*
 * Cuts a received byte stream into frames, keeping what is incomplete between calls. At most one
 * of three states is active: a partial header (headerLength_), a message awaiting its body
 * (pending_) or an oversized body being dropped (skipLength_). TryParseRequest continues the
 * active state or starts a frame through StartFrame. Body bytes then arrive either through
 * FillBody, copied from a chunk, or straight from the owner through DirectBodyBuffer followed by
 * CommitDirectBody. Both routes count missingLength_ down and end in TakePending, which hands the
 * message over.
 */
#include "dmtp/codec/frame/DmtpAdapter.h"

#include "dmtp/codec/frame/DmtpProtocolError.h"
#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/codec/texts/Resources.h"

#include <spdlog/logger.h>

#include <algorithm>
#include <cstring>

namespace pelmo::dmtp {

DmtpAdapter::DmtpAdapter() : clock_([] { return std::chrono::steady_clock::now(); }) {
    cacheStamp_ = clock_();
}

// PackageSizeLimit is compared when a header is parsed, so a new limit does not affect a body
// already pending.
void DmtpAdapter::Config(const AdapterOption* option) {
    if (option == nullptr) {
        throw ArgumentNull::ForParameter("AdapterOption");
    }
    if (option->PackageSizeLimit) {
        PackageSizeLimit = *option->PackageSizeLimit;
    }
    if (option->CacheExpiryEnabled) {
        CacheExpiryEnabled = *option->CacheExpiryEnabled;
    }
    if (option->CacheExpiry) {
        CacheExpiry = *option->CacheExpiry;
    }
    if (option->RefreshCacheTimeOnReceive) {
        RefreshCacheTimeOnReceive = *option->RefreshCacheTimeOnReceive;
    }
}

void DmtpAdapter::OnLoaded(const void* owner) {
    // The same owner calling a second time fails too, and Reset does not release the binding.
    if (owner_ != nullptr) {
        throw DmtpError(CoreText(CoreResource::AdapterAlreadyUsed));
    }
    owner_ = owner;
}

void DmtpAdapter::Reset() {
    pending_.reset();
    headerLength_ = 0;
    missingLength_ = 0;
    skipLength_ = 0;
    // Restarting the stamp keeps the next expiry check from firing at once. Settings, owner and
    // logger survive a reset.
    cacheStamp_ = clock_();
}

// Logs without throwing. Since Reset also clears skipLength_, a caller that wants to skip a body
// must set that after this call.
void DmtpAdapter::OnError(const std::exception* error, const std::string& message, bool reset, bool log) {
    if (reset) {
        Reset();
    }
    if (log && logger_) {
        if (error != nullptr) {
            logger_->error("DmtpAdapter: {} {}", message, error->what());
        } else {
            logger_->error("DmtpAdapter: {}", message);
        }
    }
}

std::int32_t DmtpAdapter::CachedLength() const {
    if (pending_) {
        return pending_->Body ? pending_->Body->Length() : 0;
    }
    return headerLength_;
}

std::int32_t DmtpAdapter::CacheCapacity() const {
    if (pending_) {
        return pending_->Body ? pending_->Body->Capacity() : 0;
    }
    return headerLength_ > 0 ? DmtpMessage::HeaderLength : 0;
}

void DmtpAdapter::RenewStamp() {
    // With RefreshCacheTimeOnReceive off, arriving bytes do not prolong the cache: its age then
    // counts from construction or the last Reset.
    if (RefreshCacheTimeOnReceive) {
        cacheStamp_ = clock_();
    }
}

std::optional<DmtpMessage> DmtpAdapter::TryParseRequest(ByteBlock& input) {
    // Expiry is noticed when the decoder is next called, not by a timer. After the reset the next
    // input bytes are taken as the start of a header.
    if (CacheExpiryEnabled && clock_() - cacheStamp_ > CacheExpiry) {
        Reset();
    }
    const auto left = [&input] { return std::max(input.CanReadLength(), 0); };
    const auto* data = input.Memory().data();

    // Ends the call even if the chunk has bytes left: with 100 to skip and 130 available, 100 are
    // passed over and the next call parses the other 30.
    if (skipLength_ > 0) {
        const auto k = static_cast<std::int32_t>(std::min<std::int64_t>(skipLength_, left()));
        input.SetPosition(input.Position() + k);
        skipLength_ -= k;
        RenewStamp();
        return std::nullopt;
    }
    if (pending_) {
        return FillBody(input);
    }
    if (headerLength_ > 0) {
        // Complete the cached header from exactly the bytes it lacks.
        const auto k = std::min(DmtpMessage::HeaderLength - headerLength_, left());
        std::memcpy(header_.data() + headerLength_, data + input.Position(), static_cast<std::size_t>(k));
        input.SetPosition(input.Position() + k);
        headerLength_ += k;
        missingLength_ = DmtpMessage::HeaderLength - headerLength_;
        if (headerLength_ < DmtpMessage::HeaderLength) {
            RenewStamp();
            return std::nullopt;
        }
        // Leaves the partial-header state before parsing; header_ itself still holds the bytes.
        // They were already consumed from input, so StartFrame gets null and does not move the
        // cursor again.
        headerLength_ = 0;
        return StartFrame(header_, nullptr);
    }
    // Keeps a header cut off by the end of the chunk. With no bytes left at all, headerLength_
    // stays 0 and the next call starts afresh.
    if (left() < DmtpMessage::HeaderLength) {
        const auto k = left();
        std::memcpy(header_.data(), data + input.Position(), static_cast<std::size_t>(k));
        headerLength_ = k;
        missingLength_ = DmtpMessage::HeaderLength - k;
        input.SetPosition(input.Length());
        RenewStamp();
        return std::nullopt;
    }
    return StartFrame({data + input.Position(), static_cast<std::size_t>(DmtpMessage::HeaderLength)}, &input);
}

std::optional<DmtpMessage> DmtpAdapter::StartFrame(std::span<const std::uint8_t> header, ByteBlock* input) {
    DmtpMessage message;
    try {
        // Parsed before input moves, so a header rejected here is still unread in the chunk.
        message.OnParsingHeader(header);
    } catch (const DmtpProtocolError&) {
        Reset();
        throw;
    }
    if (input != nullptr) {
        input->SetPosition(input->Position() + DmtpMessage::HeaderLength);
    }
    if (message.BodyLength < 0) {
        Reset();
        throw DmtpProtocolError(
            CoreText(CoreResource::ValueLessThan, {"BodyLength", std::to_string(message.BodyLength), "0"}));
    }
    // A body of exactly PackageSizeLimit bytes is accepted.
    if (message.BodyLength > PackageSizeLimit) {
        OnError(nullptr,
                CoreText(CoreResource::ValueMoreThan, {"BodyLength", std::to_string(message.BodyLength),
                                                       std::to_string(PackageSizeLimit)}),
                true, true);
        // Must follow OnError, whose reset would set it back to 0 and let the body be parsed as
        // headers.
        skipLength_ = message.BodyLength;
        return std::nullopt;
    }
    pending_ = std::move(message);
    missingLength_ = pending_->BodyLength;
    if (input == nullptr) {
        // The header was completed from the cache: its body is taken from the next call on.
        if (missingLength_ == 0) {
            return TakePending();
        }
        RenewStamp();
        return std::nullopt;
    }
    return FillBody(*input);
}

std::int32_t DmtpAdapter::PendingBodyMissing() {
    if (CacheExpiryEnabled && clock_() - cacheStamp_ > CacheExpiry) {
        Reset();
    }
    // While a header is cached, missingLength_ counts header bytes, so it is reported just for a
    // pending body.
    return pending_ && skipLength_ == 0 ? missingLength_ : 0;
}

std::span<std::uint8_t> DmtpAdapter::DirectBodyBuffer(std::int32_t step) {
    if (CacheExpiryEnabled && clock_() - cacheStamp_ > CacheExpiry) {
        Reset();
    }
    if (!pending_ || skipLength_ > 0 || step <= 0 || missingLength_ < step) {
        return {};
    }
    // A reference to the pointer, so it sees the body that GrowPendingBody may create below.
    auto& body = pending_->Body;
    const auto received = body ? body->Length() : 0;
    GrowPendingBody(step);
    body->SetPosition(received);
    // May offer more than step when the array has spare room, but stops at the body's end. The
    // owner must commit what it read before asking again, since growing can move the array.
    const auto room = std::min(missingLength_, body->Capacity() - received);
    return body->TotalMemory().subspan(static_cast<std::size_t>(received), static_cast<std::size_t>(room));
}

std::optional<DmtpMessage> DmtpAdapter::CommitDirectBody(std::int32_t count) {
    // Rejects a count beyond the missing bytes or the free capacity before any state changes. Zero
    // is allowed and adds nothing.
    if (!pending_ || !pending_->Body || count < 0 || count > missingLength_ ||
        count > pending_->Body->Capacity() - pending_->Body->Length()) {
        throw DmtpError("received bytes do not fit the pending frame body");
    }
    // Position follows, so that bytes that later arrive through TryParseRequest are appended.
    auto& body = *pending_->Body;
    body.SetLength(body.Length() + count);
    body.SetPosition(body.Length());
    missingLength_ -= count;
    if (missingLength_ > 0) {
        RenewStamp();
        return std::nullopt;
    }
    return TakePending();
}

DmtpMessage DmtpAdapter::TakePending() {
    auto message = std::move(*pending_);
    // A moved-from optional still holds a value, so without this the next call would go on filling
    // a message already delivered.
    pending_.reset();
    if (message.Body) {
        message.Body->SetPosition(0);
    }
    return message;
}

void DmtpAdapter::GrowPendingBody(std::int32_t more) {
    // The body grows with what has arrived, never to what the header only announces: a peer
    // that announces 10 MiB and sends one byte pins a small array, not a 16 MiB one. Growing
    // moves what has arrived, so a body that grows at least doubles, and it takes the whole
    // rest at once when that is at most `more` beyond: a large body is moved a few times,
    // never for its short tail. Its array (the pool rounds sizes up to a power of two) stays
    // within four times what has arrived plus `more`.
    auto& body = pending_->Body;
    const std::int64_t received = body ? body->Length() : 0;
    const std::int64_t needed = received + more;
    if (body && needed <= body->Capacity()) {
        return;
    }
    const std::int64_t whole = received + missingLength_;
    // With 1000 bytes announced and step 256, filling each span: capacity 256 first, then 512;
    // with 512 received, doubling gives 1024, which covers the whole, so 1000 is asked for. A
    // capacity not cut to the whole is below it, so the 32-bit casts hold.
    std::int64_t capacity = std::max(needed, 2 * received);
    if (whole <= capacity + more) {
        capacity = whole;
    }
    if (!body) {
        body = std::make_unique<ByteBlock>(static_cast<std::int32_t>(capacity));
    } else {
        body->SetCapacity(static_cast<std::int32_t>(capacity), true);
    }
}

std::optional<DmtpMessage> DmtpAdapter::FillBody(ByteBlock& input) {
    const auto left = std::max(input.CanReadLength(), 0);
    // Takes no more than the body lacks, leaving the next frame's bytes in input for the following
    // call.
    const auto k = std::min(missingLength_, left);
    if (k > 0) {
        GrowPendingBody(k);
        auto& body = pending_->Body;
        body->Write(
            input.Memory().subspan(static_cast<std::size_t>(input.Position()), static_cast<std::size_t>(k)));
        input.SetPosition(input.Position() + k);
        missingLength_ -= k;
    }
    // Also passes at once for a zero-length body, whose message goes out without a body buffer
    // being created here.
    if (missingLength_ > 0) {
        RenewStamp();
        return std::nullopt;
    }
    return TakePending();
}

} // namespace pelmo::dmtp
