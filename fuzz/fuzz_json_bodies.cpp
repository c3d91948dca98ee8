// Reads the three JSON bodies from arbitrary text. A body that reads must write a text
// that reads back to the same members.
#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/codec/json/DmtpJsonContext.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace pelmo::dmtp;

// An abort is what the fuzzer reports as a crash. A thrown DmtpError would not do here, because
// the handlers around the calls below would swallow it.
void Check(bool same) {
    if (!same) {
        std::abort();
    }
}

} // namespace

// Each body type has its own try block, so a text that one reader refuses with DmtpError still
// reaches the next reader. An exception of another type leaves the function and ends the run as a
// finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        if (auto verify = DmtpJsonContext::Deserialize<WaitVerify>(text)) {
            auto again = DmtpJsonContext::Deserialize<WaitVerify>(DmtpJsonContext::Serialize(*verify));
            // The second result is tested before its members are read, so an empty second read
            // fails the check instead of being dereferenced.
            Check(again && again->Token == verify->Token && again->Metadata == verify->Metadata &&
                  again->Id == verify->Id && again->Message == verify->Message &&
                  again->Sign == verify->Sign && again->Status == verify->Status);
        }
    } catch (const DmtpError&) {
    }
    try {
        if (auto setId = DmtpJsonContext::Deserialize<WaitSetId>(text)) {
            auto again = DmtpJsonContext::Deserialize<WaitSetId>(DmtpJsonContext::Serialize(*setId));
            Check(again && again->OldId == setId->OldId && again->NewId == setId->NewId &&
                  again->Sign == setId->Sign);
        }
    } catch (const DmtpError&) {
    }
    try {
        if (auto ping = DmtpJsonContext::Deserialize<WaitPing>(text)) {
            auto again = DmtpJsonContext::Deserialize<WaitPing>(DmtpJsonContext::Serialize(*ping));
            Check(again && again->SourceId == ping->SourceId && again->TargetId == ping->TargetId &&
                  again->Message == ping->Message && again->Sign == ping->Sign &&
                  again->Status == ping->Status);
        }
    } catch (const DmtpError&) {
    }
    // A refused text counts as a normal outcome, so the result is 0 whether none or several of the
    // bodies could be read.
    return 0;
}
