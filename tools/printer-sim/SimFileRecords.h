#pragma once

#include "SimRecordReader.h"
#include "SimRecordWriter.h"

#include "dmtp/codec/packages/Metadata.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelmo::printersim {

// The file-transfer records as the printer writes and reads them, member by member in wire
// order. Integers are little-endian, date-times big-endian words, texts carry a 1-, 2- or
// 4-byte length prefix, a nested record a presence byte. Each record has Write/Read for
// nesting, Body() for a frame and Decode(body) that also insists on the body's end.

// The router part and message of the router records. `Sign` and `Status` travel right after
// the ids in records that include them in the router part, else right after `Message`.
struct SimRouterPart {
    std::optional<std::string> sourceId;
    std::optional<std::string> targetId;
    std::optional<std::string> message;
    std::int32_t sign = 0;
    std::uint8_t status = 0;

    // What a responder does before answering in the request's own record.
    void SwitchIds() { std::swap(sourceId, targetId); }
    void Write(SimRecordWriter& writer, bool includedRouter) const;
    static SimRouterPart Read(SimRecordReader& reader, bool includedRouter);
};

// One section of a file: 21 bytes.
struct SimFileSection {
    // 0 not yet written, 3 writing failed, 4 finished.
    std::uint8_t status = 0;
    std::int32_t resourceHandle = 0;
    std::int64_t offset = 0;
    std::int32_t length = 0;
    std::int32_t index = 0;

    // The sections a file of `length` bytes is cut into, as both sides cut them: length / size
    // + 1 sections, so an exact multiple (an empty file too) ends with a 0-byte section.
    // Throws std::invalid_argument for a size of 0 or less, a negative length, or more than
    // a million sections.
    static std::vector<SimFileSection> Cut(std::int32_t resourceHandle, std::int64_t length,
                                           std::int32_t sectionSize);
    void Write(SimRecordWriter& writer) const;
    static SimFileSection Read(SimRecordReader& reader);
    friend bool operator==(const SimFileSection&, const SimFileSection&) = default;
};

// A file as the sending side describes it. The times are the raw 64-bit date-time words
// (ticks of 100 ns since 0001-01-01 in bits 0-61, the kind in bits 62-63).
struct SimRemoteFileInfo {
    std::uint64_t lastWriteTime = 0;
    std::uint64_t lastAccessTime = 0;
    std::uint64_t creationTime = 0;
    // Windows file-attribute values: read-only 0x1, hidden 0x2, directory 0x10, normal 0x80.
    std::int32_t attributes = 0;
    std::optional<std::string> fullName;
    std::optional<std::string> name;
    std::optional<std::string> extraText;
    std::int64_t length = 0;

    // The word of a UTC time.
    static std::uint64_t UtcWord(std::chrono::system_clock::time_point time);
    void Write(SimRecordWriter& writer) const;
    static SimRemoteFileInfo Read(SimRecordReader& reader);
    friend bool operator==(const SimRemoteFileInfo&, const SimRemoteFileInfo&) = default;
};

// The metadata dictionary's binary form: i32 count, then key and value as 1-byte-prefixed
// texts. The dictionary type is the codec's; its encoding here is the printer's own.
struct SimMetadata {
    static void Write(SimRecordWriter& writer, const pelmo::dmtp::Metadata& metadata);
    static pelmo::dmtp::Metadata Read(SimRecordReader& reader);
    static void WriteNested(SimRecordWriter& writer, const std::optional<pelmo::dmtp::Metadata>& metadata);
    static std::optional<pelmo::dmtp::Metadata> ReadNested(SimRecordReader& reader, std::string_view field);
};

// A file resource: its handle and description. No flag carries it on its own.
struct SimFileResourceInfo {
    std::int32_t resourceHandle = 0;
    std::optional<SimRemoteFileInfo> fileInfo;

    void Write(SimRecordWriter& writer) const;
    static SimFileResourceInfo Read(SimRecordReader& reader);
    std::string Body() const;
    static SimFileResourceInfo Decode(std::string_view body);
};

// The information request and response of a sectioned pull or push.
struct SimFileTransferRouterPackage {
    static constexpr bool IncludedRouter = true;
    SimRouterPart router;
    // Push only: leading sections counted as already transferred.
    std::int32_t continuationIndex = 0;
    std::optional<std::string> path;
    std::int32_t resourceHandle = 0;
    std::int32_t fileSectionSize = 0;
    std::optional<SimRemoteFileInfo> fileInfo;
    std::optional<pelmo::dmtp::Metadata> metadata;

    void Write(SimRecordWriter& writer) const;
    static SimFileTransferRouterPackage Read(SimRecordReader& reader);
    std::string Body() const;
    static SimFileTransferRouterPackage Decode(std::string_view body);
};

// One section of a sectioned transfer, with its bytes.
struct SimWaitFileSection {
    static constexpr bool IncludedRouter = false;
    SimRouterPart router;
    std::optional<SimFileSection> fileSection;
    std::optional<std::vector<std::uint8_t>> value;

    void Write(SimRecordWriter& writer) const;
    static SimWaitFileSection Read(SimRecordReader& reader);
    std::string Body() const;
    static SimWaitFileSection Decode(std::string_view body);
    // A whole frame of `flag` carrying this record with `length` bytes of Value that `fill`
    // writes in place (the record's own `value` is not used): a large section is then
    // copied once, not once per layer.
    std::vector<std::uint8_t> FrameWithValue(std::uint16_t flag, std::int32_t length,
                                             const std::function<void(std::span<std::uint8_t>)>& fill) const;
    // The same frame up to its Value's bytes, which are sent right behind it: the header already
    // counts them, so that one gathered write sends a large section without joining it to its
    // start.
    std::vector<std::uint8_t> FrameHead(std::uint16_t flag, std::int32_t length) const;
};

// The end of a sectioned transfer.
struct SimWaitFinishedPackage {
    static constexpr bool IncludedRouter = false;
    SimRouterPart router;
    std::int32_t resourceHandle = 0;
    std::optional<pelmo::dmtp::Metadata> metadata;
    // The requester's outcome as a result code; 6 marks a cancelled transfer.
    std::uint8_t code = 0;

    void Write(SimRecordWriter& writer) const;
    static SimWaitFinishedPackage Read(SimRecordReader& reader);
    std::string Body() const;
    static SimWaitFinishedPackage Decode(std::string_view body);
};

// A whole file in one message.
struct SimWaitSmallFilePackage {
    static constexpr bool IncludedRouter = true;
    SimRouterPart router;
    std::optional<std::string> path;
    std::optional<pelmo::dmtp::Metadata> metadata;
    std::optional<SimRemoteFileInfo> fileInfo;
    std::optional<std::vector<std::uint8_t>> data;

    void Write(SimRecordWriter& writer) const;
    static SimWaitSmallFilePackage Read(SimRecordReader& reader);
    std::string Body() const;
    static SimWaitSmallFilePackage Decode(std::string_view body);
};

} // namespace pelmo::printersim
