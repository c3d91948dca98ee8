#pragma once

#include "dmtp/codec/json/DmtpJsonBodies.h"

#include <memory>
#include <string>
#include <string_view>

namespace pelmo::dmtp {

// The JSON form of the handshake, id-reset and ping bodies. Writing is byte-exact: members
// in a fixed order, two-space indentation, "\n" line ends, the peers' string escaping, and
// plain ASCII output. Reading is strict about types and ranges (Sign an i32, Status 0..255,
// texts strings or null) and skips unknown members; the literal null yields no object.
class DmtpJsonContext {
public:
    static std::string Serialize(const WaitVerify& body);
    static std::string Serialize(const WaitSetId& body);
    static std::string Serialize(const WaitPing& body);

    // Null for the literal null; any other failure throws DmtpError with the reason.
    template <typename T> static std::unique_ptr<T> Deserialize(std::string_view text);
};

template <> std::unique_ptr<WaitVerify> DmtpJsonContext::Deserialize<WaitVerify>(std::string_view text);
template <> std::unique_ptr<WaitSetId> DmtpJsonContext::Deserialize<WaitSetId>(std::string_view text);
template <> std::unique_ptr<WaitPing> DmtpJsonContext::Deserialize<WaitPing>(std::string_view text);

} // namespace pelmo::dmtp
