/*
 * Translates between file-transfer messages and their 16-bit flags, and looks up the record and
 * name of each message. The enum's numeric value drives everything: added to the start flag it
 * gives the wire flag, it indexes the table of rows, and its lowest bit tells a request from a
 * response.
 */
#include "SimFileTransferFlags.h"

#include <array>

namespace pelmo::printersim {

namespace {

struct Row {
    std::string_view name;
    SimFileRecordKind record;
};

// Rows are found by position, so their order must match the enum's. A missing row would still
// compile and leave an empty name at the end.
constexpr std::array<Row, SimFileTransferFlags::Count> kRows{{
    {"PullFileResourceInfoRequest", SimFileRecordKind::FileTransferRouterPackage},
    {"PullFileResourceInfoResponse", SimFileRecordKind::FileTransferRouterPackage},
    {"PullFileSectionRequest", SimFileRecordKind::WaitFileSection},
    {"PullFileSectionResponse", SimFileRecordKind::WaitFileSection},
    {"PushFileResourceInfoRequest", SimFileRecordKind::FileTransferRouterPackage},
    {"PushFileResourceInfoResponse", SimFileRecordKind::FileTransferRouterPackage},
    {"PushFileSectionRequest", SimFileRecordKind::WaitFileSection},
    {"PushFileSectionResponse", SimFileRecordKind::WaitFileSection},
    {"FinishedFileResourceInfoRequest", SimFileRecordKind::WaitFinishedPackage},
    {"FinishedFileResourceInfoResponse", SimFileRecordKind::WaitFinishedPackage},
    {"PullSmallFileRequest", SimFileRecordKind::WaitSmallFilePackage},
    {"PullSmallFileResponse", SimFileRecordKind::WaitSmallFilePackage},
    {"PushSmallFileRequest", SimFileRecordKind::WaitSmallFilePackage},
    {"PushSmallFileResponse", SimFileRecordKind::WaitSmallFilePackage},
}};

constexpr std::size_t IndexOf(SimFileMessage message) {
    return static_cast<std::size_t>(message);
}

} // namespace

std::uint16_t SimFileTransferFlags::Flag(SimFileMessage message) const {
    return static_cast<std::uint16_t>(start_ + IndexOf(message));
}

std::optional<SimFileMessage> SimFileTransferFlags::Find(std::uint16_t flag) const {
    // The cast back to 16 bits undoes the wrap in Flag. With start 65530, offset 8 is sent as flag
    // 2, and 2 - 65530 comes back as 8. A flag just below the start, such as 29 for 30, becomes
    // 65535 and fails the range check.
    const auto offset = static_cast<std::uint16_t>(flag - start_);
    if (offset >= Count) {
        return std::nullopt;
    }
    return static_cast<SimFileMessage>(offset);
}

bool SimFileTransferFlags::IsRequest(SimFileMessage message) {
    return IndexOf(message) % 2 == 0;
}

SimFileMessage SimFileTransferFlags::ResponseTo(SimFileMessage request) {
    // Setting the lowest bit turns 4 into 5 and leaves 5 as it is.
    return static_cast<SimFileMessage>(IndexOf(request) | 1);
}

SimFileRecordKind SimFileTransferFlags::RecordOf(SimFileMessage message) {
    return kRows[IndexOf(message)].record;
}

std::string_view SimFileTransferFlags::NameOf(SimFileMessage message) {
    return kRows[IndexOf(message)].name;
}

} // namespace pelmo::printersim
