#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Pelmo::PrinterLinks {

// The name under which a pushed scan is stored, from the name the printer sent: its last
// component (a printer may write either separator), never a folder, a parent or one of the
// transfer's own temporary files.
class ScanFileName {
public:
    // Room for the temporary suffix ".dmtpfile" within a 255-byte file name.
    static constexpr std::size_t kMaxBytes = 246;
    static constexpr std::string_view kTemporarySuffix = ".dmtpfile";

    // None when the name is refused: empty last component, ".", "..", a NUL anywhere, more
    // than kMaxBytes, or ending in the temporary suffix. Other control characters, and the
    // bidirectional controls that would disguise the name's extension, become "_".
    static std::optional<std::string> fromPeerName(std::string_view name);
};

} // namespace Pelmo::PrinterLinks
