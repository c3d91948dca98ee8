#pragma once

#include <string_view>

namespace pelmo::dmtp {

struct DmtpUtility {
    // The protocol's name, as the TCP client reports it.
    static constexpr std::string_view DmtpName = "dmtp";
};

} // namespace pelmo::dmtp
