#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelmo::printersim {

// The fourteen file-transfer messages, in the order of their offsets from the block's start
// flag (30 by default, so 30 to 43). Each request's answer has the flag one higher.
enum class SimFileMessage : std::uint8_t {
    PullFileResourceInfoRequest,
    PullFileResourceInfoResponse,
    PullFileSectionRequest,
    PullFileSectionResponse,
    PushFileResourceInfoRequest,
    PushFileResourceInfoResponse,
    PushFileSectionRequest,
    PushFileSectionResponse,
    FinishedFileResourceInfoRequest,
    FinishedFileResourceInfoResponse,
    PullSmallFileRequest,
    PullSmallFileResponse,
    PushSmallFileRequest,
    PushSmallFileResponse,
};

// The record each message travels in.
enum class SimFileRecordKind : std::uint8_t {
    FileTransferRouterPackage,
    WaitFileSection,
    WaitFinishedPackage,
    WaitSmallFilePackage,
};

// The printer's view of the flag block. The printer starts every transfer, so it sends the
// requests and reads the client's responses.
class SimFileTransferFlags {
public:
    static constexpr std::uint16_t DefaultStart = 30;
    static constexpr int Count = 14;

    explicit SimFileTransferFlags(std::uint16_t start = DefaultStart) : start_(start) {}

    std::uint16_t Start() const { return start_; }
    // start + offset in 16-bit arithmetic: a block near 65535 wraps to 0.
    std::uint16_t Flag(SimFileMessage message) const;
    std::optional<SimFileMessage> Find(std::uint16_t flag) const;

    static bool IsRequest(SimFileMessage message);
    // The answer to a request; a response answers to itself.
    static SimFileMessage ResponseTo(SimFileMessage request);
    static SimFileRecordKind RecordOf(SimFileMessage message);
    static std::string_view NameOf(SimFileMessage message);

private:
    std::uint16_t start_;
};

} // namespace pelmo::printersim
