/*
 * Turns the file-transfer records into bytes and back. Each Write has a Read that visits the same
 * fields in the same order; the bytes carry no field names, so a change to one side must be
 * mirrored in the other. Body and Decode wrap the pair for a whole frame body, while optional
 * nested parts go through helpers that handle a presence byte first. Section frames can also be
 * built directly, with their header completed last, once the size of everything behind it is
 * known.
 */
#include "SimFileRecords.h"

#include "SimFrame.h"

#include <algorithm>
#include <stdexcept>

namespace pelmo::printersim {

namespace {

using TextWidth = SimRecordWriter::TextWidth;

// Ticks of 100 ns from 0001-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochTicks = 621'355'968'000'000'000;
// Kind 1 (UTC) placed in bits 62-63. The ticks of present-day dates stay below bit 62, so the two
// can be joined with a plain OR.
constexpr std::uint64_t kUtcKind = std::uint64_t{1} << 62;

// Needs a Write that takes the writer alone, so SimRouterPart, whose Write also takes the layout
// flag, cannot go through here.
template <class Record> std::string BodyOf(const Record& record) {
    SimRecordWriter writer;
    record.Write(writer);
    return writer.Body();
}

// The end check sits here and not in the records' Read, because a nested record is normally
// followed by further fields of its parent.
template <class Record> Record DecodeWhole(std::string_view body, std::string_view name) {
    SimRecordReader reader(body);
    auto record = Record::Read(reader);
    reader.ExpectEnd(name);
    return record;
}

// An absent description is the presence byte alone, with no zeroed fields behind it;
// ReadNestedInfo therefore returns right after that byte and the parent's next field starts there.
void WriteNestedInfo(SimRecordWriter& writer, const std::optional<SimRemoteFileInfo>& info) {
    writer.Presence(info.has_value());
    if (info) {
        info->Write(writer);
    }
}

std::optional<SimRemoteFileInfo> ReadNestedInfo(SimRecordReader& reader) {
    if (!reader.Presence("FileInfo")) {
        return std::nullopt;
    }
    return SimRemoteFileInfo::Read(reader);
}

} // namespace

// Nothing in the bytes tells the two layouts apart, so Read must be given the same
// `includedRouter` as Write. The records ensure this by passing their own IncludedRouter constant
// to both.
void SimRouterPart::Write(SimRecordWriter& writer, bool includedRouter) const {
    writer.Text(TextWidth::One, sourceId);
    writer.Text(TextWidth::One, targetId);
    if (includedRouter) {
        writer.Int32(sign);
        writer.Byte(status);
    }
    writer.Text(TextWidth::Two, message);
    if (!includedRouter) {
        writer.Int32(sign);
        writer.Byte(status);
    }
}

SimRouterPart SimRouterPart::Read(SimRecordReader& reader, bool includedRouter) {
    SimRouterPart part;
    part.sourceId = reader.Text(TextWidth::One, "SourceId");
    part.targetId = reader.Text(TextWidth::One, "TargetId");
    if (includedRouter) {
        part.sign = reader.Int32("Sign");
        part.status = reader.Byte("Status");
    }
    part.message = reader.Text(TextWidth::Two, "Message");
    if (!includedRouter) {
        part.sign = reader.Int32("Sign");
        part.status = reader.Byte("Status");
    }
    return part;
}

std::vector<SimFileSection> SimFileSection::Cut(std::int32_t resourceHandle, std::int64_t length,
                                                std::int32_t sectionSize) {
    constexpr std::int64_t kMostSections = 1 << 20;
    // The size is tested first, so the division never sees a zero.
    if (sectionSize <= 0 || length < 0 || length / sectionSize + 1 > kMostSections) {
        throw std::invalid_argument("cannot cut " + std::to_string(length) + " bytes into sections of " +
                                    std::to_string(sectionSize));
    }
    std::vector<SimFileSection> sections;
    // With sections of 4 bytes, a length of 10 gives 10 / 4 + 1 = 3 sections at offsets 0, 4 and 8
    // with lengths 4, 4 and 2. A length of 8 also gives 3, the last at offset 8 with length 0, and
    // a length of 0 gives a single empty section.
    const auto count = length / sectionSize + 1;
    for (std::int64_t i = 0; i < count; ++i) {
        const auto offset = i * sectionSize;
        // The minimum is taken in 64 bits because the rest of a large file may not fit in 32. Its
        // result is at most `sectionSize`, so the narrowing afterwards loses nothing.
        sections.push_back(
            {.status = 0,
             .resourceHandle = resourceHandle,
             .offset = offset,
             .length = static_cast<std::int32_t>(std::min<std::int64_t>(sectionSize, length - offset)),
             .index = static_cast<std::int32_t>(i)});
    }
    return sections;
}

// The fields add up to 1 + 4 + 8 + 4 + 4 = 21 bytes. No presence byte is written here;
// SimWaitFileSection, where the section is optional, writes it beforehand.
void SimFileSection::Write(SimRecordWriter& writer) const {
    writer.Byte(status);
    writer.Int32(resourceHandle);
    writer.Int64(offset);
    writer.Int32(length);
    writer.Int32(index);
}

SimFileSection SimFileSection::Read(SimRecordReader& reader) {
    SimFileSection section;
    section.status = reader.Byte("FileSection.Status");
    section.resourceHandle = reader.Int32("FileSection.ResourceHandle");
    section.offset = reader.Int64("FileSection.Offset");
    section.length = reader.Int32("FileSection.Length");
    section.index = reader.Int32("FileSection.Index");
    return section;
}

// Counts 100 ns ticks since 1970, shifts them to the year 1 and marks the word as UTC. One second
// past the 1970 epoch is 10,000,000 ticks, which gives 621,355,968,010,000,000 before the kind bit
// is set. Anything finer than 100 ns is cut off, so a time does not always survive a round trip
// exactly.
std::uint64_t SimRemoteFileInfo::UtcWord(std::chrono::system_clock::time_point time) {
    const auto ticks =
        std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(
            time.time_since_epoch())
            .count();
    return static_cast<std::uint64_t>(ticks + kUnixEpochTicks) | kUtcKind;
}

// The times go through DateTime instead of Int64 because their byte order is the opposite of the
// other integers'.
void SimRemoteFileInfo::Write(SimRecordWriter& writer) const {
    writer.DateTime(lastWriteTime);
    writer.DateTime(lastAccessTime);
    writer.DateTime(creationTime);
    writer.Int32(attributes);
    writer.Text(TextWidth::Four, fullName);
    writer.Text(TextWidth::Four, name);
    writer.Text(TextWidth::Four, extraText);
    writer.Int64(length);
}

SimRemoteFileInfo SimRemoteFileInfo::Read(SimRecordReader& reader) {
    SimRemoteFileInfo info;
    info.lastWriteTime = reader.DateTime("FileInfo.LastWriteTime");
    info.lastAccessTime = reader.DateTime("FileInfo.LastAccessTime");
    info.creationTime = reader.DateTime("FileInfo.CreationTime");
    info.attributes = reader.Int32("FileInfo.Attributes");
    info.fullName = reader.Text(TextWidth::Four, "FileInfo.FullName");
    info.name = reader.Text(TextWidth::Four, "FileInfo.Name");
    info.extraText = reader.Text(TextWidth::Four, "FileInfo.ExtraText");
    info.length = reader.Int64("FileInfo.Length");
    return info;
}

// An empty dictionary is a count of 0, which is not the same on the wire as an absent one: for
// that, WriteNested writes the presence byte and no count at all.
void SimMetadata::Write(SimRecordWriter& writer, const pelmo::dmtp::Metadata& metadata) {
    writer.Int32(static_cast<std::int32_t>(metadata.Count()));
    for (const auto& [key, value] : metadata) {
        writer.Text(TextWidth::One, key);
        writer.Text(TextWidth::One, value);
    }
}

// The count is checked before the loop so that a corrupt one is reported as such, at its own
// offset, instead of as some later field running out of bytes. With 10 bytes left behind the
// count, 5 entries are accepted and 6 are refused.
pelmo::dmtp::Metadata SimMetadata::Read(SimRecordReader& reader) {
    const auto start = reader.Offset();
    const auto count = reader.Int32("Metadata count");
    // Every entry takes at least its two prefixes, so a count beyond that is a lie.
    if (count < 0 || static_cast<std::size_t>(count) > reader.Remaining() / 2) {
        throw std::runtime_error("Metadata count at byte " + std::to_string(start) + ": " +
                                 std::to_string(count) + " entries in " + std::to_string(reader.Remaining()) +
                                 " bytes");
    }
    pelmo::dmtp::Metadata metadata;
    for (std::int32_t i = 0; i < count; ++i) {
        // Taken before the key is read, since the reader has moved past the key by the time a null
        // is noticed.
        const auto keyOffset = reader.Offset();
        auto key = reader.Text(TextWidth::One, "Metadata key");
        // The text form can express null for both halves of an entry. A null value is passed on to
        // the dictionary, but a null key ends the read with an error.
        if (!key) {
            throw std::runtime_error("Metadata key at byte " + std::to_string(keyOffset) + ": null");
        }
        auto value = reader.Text(TextWidth::One, "Metadata value");
        metadata.Add(std::move(*key), std::move(value));
    }
    return metadata;
}

void SimMetadata::WriteNested(SimRecordWriter& writer, const std::optional<pelmo::dmtp::Metadata>& metadata) {
    writer.Presence(metadata.has_value());
    if (metadata) {
        Write(writer, *metadata);
    }
}

std::optional<pelmo::dmtp::Metadata> SimMetadata::ReadNested(SimRecordReader& reader,
                                                             std::string_view field) {
    if (!reader.Presence(field)) {
        return std::nullopt;
    }
    return Read(reader);
}

void SimFileResourceInfo::Write(SimRecordWriter& writer) const {
    writer.Int32(resourceHandle);
    WriteNestedInfo(writer, fileInfo);
}

SimFileResourceInfo SimFileResourceInfo::Read(SimRecordReader& reader) {
    SimFileResourceInfo info;
    info.resourceHandle = reader.Int32("ResourceHandle");
    info.fileInfo = ReadNestedInfo(reader);
    return info;
}

std::string SimFileResourceInfo::Body() const {
    return BodyOf(*this);
}

SimFileResourceInfo SimFileResourceInfo::Decode(std::string_view body) {
    return DecodeWhole<SimFileResourceInfo>(body, "FileResourceInfo");
}

// The file description comes before the metadata here, while SimWaitSmallFilePackage has them the
// other way round, so field code cannot be copied between the two unchanged.
void SimFileTransferRouterPackage::Write(SimRecordWriter& writer) const {
    router.Write(writer, IncludedRouter);
    writer.Int32(continuationIndex);
    writer.Text(TextWidth::Four, path);
    writer.Int32(resourceHandle);
    writer.Int32(fileSectionSize);
    WriteNestedInfo(writer, fileInfo);
    SimMetadata::WriteNested(writer, metadata);
}

SimFileTransferRouterPackage SimFileTransferRouterPackage::Read(SimRecordReader& reader) {
    SimFileTransferRouterPackage package;
    package.router = SimRouterPart::Read(reader, IncludedRouter);
    package.continuationIndex = reader.Int32("ContinuationIndex");
    package.path = reader.Text(TextWidth::Four, "Path");
    package.resourceHandle = reader.Int32("ResourceHandle");
    package.fileSectionSize = reader.Int32("FileSectionSize");
    package.fileInfo = ReadNestedInfo(reader);
    package.metadata = SimMetadata::ReadNested(reader, "Metadata");
    return package;
}

std::string SimFileTransferRouterPackage::Body() const {
    return BodyOf(*this);
}

SimFileTransferRouterPackage SimFileTransferRouterPackage::Decode(std::string_view body) {
    return DecodeWhole<SimFileTransferRouterPackage>(body, "FileTransferRouterPackage");
}

// FrameHead repeats this layout by hand up to the value's bytes, so a field added or moved here
// has to be changed there as well.
void SimWaitFileSection::Write(SimRecordWriter& writer) const {
    router.Write(writer, IncludedRouter);
    writer.Presence(fileSection.has_value());
    if (fileSection) {
        fileSection->Write(writer);
    }
    writer.ByteBlockField(value);
}

// Builds header, record fields and the value's length prefix, but none of the value. The caller
// must send exactly `length` bytes behind it, or the receiver loses the frame boundary.
std::vector<std::uint8_t> SimWaitFileSection::FrameHead(std::uint16_t flag, std::int32_t length) const {
    if (length < 0) {
        throw std::invalid_argument("a section value of " + std::to_string(length) + " bytes");
    }
    SimRecordWriter writer;
    writer.Reserve(SimFrame::HeaderLength + 128);
    // Holds the header's place with a body length of 0: the real length depends on the ids, the
    // message and the size of the length prefix, which are not known until they are written.
    writer.Raw(SimFrame::Header(flag, 0));
    router.Write(writer, IncludedRouter);
    writer.Presence(fileSection.has_value());
    if (fileSection) {
        fileSection->Write(writer);
    }
    // The value's length travels one higher than it is, so an empty value is written as 1. The
    // cast comes before the addition so that the largest 32-bit length does not overflow.
    writer.VarUInt32(static_cast<std::uint32_t>(length) + 1);
    auto head = writer.Take();
    // The body length leaves out the header itself and includes the value still to come: 40 bytes
    // of fields and prefix with a value of 1000 bytes give 1040.
    const auto header =
        SimFrame::Header(flag, static_cast<std::int32_t>(head.size() - SimFrame::HeaderLength +
                                                         static_cast<std::size_t>(length)));
    // Overwrites the placeholder in place, which relies on Header returning the same number of
    // bytes whatever the length.
    std::copy(header.begin(), header.end(), head.begin());
    return head;
}

// FrameHead runs first and refuses a negative length before it can become a huge size in the
// resize. The span is taken after the resize, which may move the buffer, and is valid only during
// the call to `fill`. Bytes that `fill` leaves alone go out as zeros.
std::vector<std::uint8_t>
SimWaitFileSection::FrameWithValue(std::uint16_t flag, std::int32_t length,
                                   const std::function<void(std::span<std::uint8_t>)>& fill) const {
    auto frame = FrameHead(flag, length);
    const auto start = frame.size();
    frame.resize(start + static_cast<std::size_t>(length));
    fill(std::span<std::uint8_t>(frame.data() + start, static_cast<std::size_t>(length)));
    return frame;
}

SimWaitFileSection SimWaitFileSection::Read(SimRecordReader& reader) {
    SimWaitFileSection package;
    package.router = SimRouterPart::Read(reader, IncludedRouter);
    // A missing section does not end the record; the value is read either way.
    if (reader.Presence("FileSection")) {
        package.fileSection = SimFileSection::Read(reader);
    }
    package.value = reader.ByteBlockField("Value");
    return package;
}

std::string SimWaitFileSection::Body() const {
    return BodyOf(*this);
}

SimWaitFileSection SimWaitFileSection::Decode(std::string_view body) {
    return DecodeWhole<SimWaitFileSection>(body, "WaitFileSection");
}

// The code comes last, behind metadata of varying size, so it has no fixed offset and is reached
// only by decoding what precedes it. It is separate from the router part's Status.
void SimWaitFinishedPackage::Write(SimRecordWriter& writer) const {
    router.Write(writer, IncludedRouter);
    writer.Int32(resourceHandle);
    SimMetadata::WriteNested(writer, metadata);
    writer.Byte(code);
}

SimWaitFinishedPackage SimWaitFinishedPackage::Read(SimRecordReader& reader) {
    SimWaitFinishedPackage package;
    package.router = SimRouterPart::Read(reader, IncludedRouter);
    package.resourceHandle = reader.Int32("ResourceHandle");
    package.metadata = SimMetadata::ReadNested(reader, "Metadata");
    package.code = reader.Byte("Code");
    return package;
}

std::string SimWaitFinishedPackage::Body() const {
    return BodyOf(*this);
}

SimWaitFinishedPackage SimWaitFinishedPackage::Decode(std::string_view body) {
    return DecodeWhole<SimWaitFinishedPackage>(body, "WaitFinishedPackage");
}

// The content is written with BytesField, not with the ByteBlockField used for a section's value,
// and Read has to use the matching call.
void SimWaitSmallFilePackage::Write(SimRecordWriter& writer) const {
    router.Write(writer, IncludedRouter);
    writer.Text(TextWidth::Four, path);
    SimMetadata::WriteNested(writer, metadata);
    WriteNestedInfo(writer, fileInfo);
    writer.BytesField(data);
}

SimWaitSmallFilePackage SimWaitSmallFilePackage::Read(SimRecordReader& reader) {
    SimWaitSmallFilePackage package;
    package.router = SimRouterPart::Read(reader, IncludedRouter);
    package.path = reader.Text(TextWidth::Four, "Path");
    package.metadata = SimMetadata::ReadNested(reader, "Metadata");
    package.fileInfo = ReadNestedInfo(reader);
    package.data = reader.BytesField("Data");
    return package;
}

// The returned string holds the whole file content; this record has no in-place path like
// SimWaitFileSection::FrameWithValue, so large files suit the sectioned transfer better.
std::string SimWaitSmallFilePackage::Body() const {
    return BodyOf(*this);
}

SimWaitSmallFilePackage SimWaitSmallFilePackage::Decode(std::string_view body) {
    return DecodeWhole<SimWaitSmallFilePackage>(body, "WaitSmallFilePackage");
}

} // namespace pelmo::printersim
