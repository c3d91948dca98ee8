#pragma once

#include "SimFileRecords.h"
#include "SimFileSource.h"

#include "dmtp/codec/packages/Metadata.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelmo::printersim {

// A file the printer pushes to the client: whole in one PushSmallFileRequest (section size
// 0), or announced, sent in sections and finished.
struct SimPush {
    SimFileSource source;
    // The Path of the request: where the printer asks the file to go.
    std::string path;
    // FileInfo.Name; the last part of `path` when empty.
    std::string name;
    std::int32_t sectionSize = 0;
    // Sections already on the client's side from an earlier, dropped push.
    std::int32_t continuationIndex = 0;
    // The connection is cut once this many sections were acknowledged, as a printer that
    // loses its link in the middle of a scan.
    std::optional<int> dropAfterSections;
    // With dropAfterSections: the next section's frame is sent only up to this many bytes of
    // its content before the cut, as a link lost while a section is on its way.
    std::optional<std::int32_t> cutInsideSection;
    // With cutInsideSection: the connection is held open, idle, instead of being cut.
    bool holdAfterCut = false;
    // The push is announced and then left open: no section and no end ever follow.
    bool announceOnly = false;
    // The push is left open, without its end, once this many sections were acknowledged.
    std::optional<int> leaveOpenAfterSections;
    // No announcement: the sections from continuationIndex on go out under this handle of an
    // earlier push, as a printer that goes on with a push another has taken over.
    std::optional<std::int32_t> staleHandle;
    // Sections sent before their replies came back; a printer sends one at a time.
    int window = 1;
    // The Code of the finished request; 6 says the printer cancelled the transfer.
    std::uint8_t finishedCode = 1;
    pelmo::dmtp::Metadata metadata;
    // How long each request waits for its reply.
    std::chrono::milliseconds timeout{10'000};
};

// A file the printer pulls from the client: whole in one PullSmallFileRequest (section size
// 0), or opened, read in sections and finished.
struct SimPull {
    std::string path;
    std::int32_t sectionSize = 0;
    pelmo::dmtp::Metadata metadata;
    std::chrono::milliseconds timeout{10'000};
};

// How a push or pull went, as the printer saw it. `ok` only when every reply said success
// and kept to the exchange; otherwise `stage` tells which request failed ("info",
// "section N", "finished", "small", "dropped") with the Status and Message of its reply,
// or with Status 0 when none came.
struct SimTransferOutcome {
    bool ok = false;
    std::string stage;
    std::uint8_t status = 0;
    std::optional<std::string> message;
    // The Path of the client's last reply (the full path of a small push, or the missing
    // file of a pull).
    std::optional<std::string> path;
    std::int32_t resourceHandle = 0;
    int sectionsAcknowledged = 0;
    std::int64_t bytesMoved = 0;
    // A pull's file: its description and bytes.
    std::optional<SimRemoteFileInfo> fileInfo;
    std::vector<std::uint8_t> bytes;
    // Replies that said success but broke the exchange (an echoed payload, a section status
    // other than 4, a wrong length, ids not swapped).
    std::vector<std::string> faults;
};

} // namespace pelmo::printersim
