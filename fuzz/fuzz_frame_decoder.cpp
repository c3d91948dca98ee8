// Feeds arbitrary bytes through the frame decoder in chunks whose sizes the input chooses,
// and checks that every delivered message is consistent with its header.
#include "dmtp/codec/frame/DmtpAdapter.h"
#include "dmtp/codec/texts/DmtpErrors.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    pelmo::dmtp::DmtpAdapter adapter;
    // A small limit keeps the decoder's size check in reach of short inputs.
    adapter.PackageSizeLimit = data[0] & 1 ? 64 : pelmo::dmtp::DmtpAdapter::DefaultPackageSizeLimit;
    const std::size_t chunk = 1 + data[1] % 37;
    data += 2;
    size -= 2;
    for (std::size_t offset = 0; offset < size; offset += chunk) {
        const auto length = offset + chunk < size ? chunk : size - offset;
        pelmo::dmtp::ByteBlock input(static_cast<std::int32_t>(length));
        input.Write(std::span(data + offset, length));
        input.SetPosition(0);
        try {
            while (input.CanReadLength() > 0) {
                if (auto message = adapter.TryParseRequest(input)) {
                    const auto bodyLength = message->Body ? message->Body->Length() : 0;
                    if (bodyLength != message->BodyLength || message->BodyLength > adapter.PackageSizeLimit) {
                        std::abort();
                    }
                    (void)message->GetBodyString();
                    message->Dispose();
                }
            }
        } catch (const pelmo::dmtp::DmtpError&) {
            return 0; // the connection would be aborted here
        }
    }
    return 0;
}
