#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelmo::dmtp {

// The one-byte status carried in the Status member of responses.
enum class DmtpStatus : std::uint8_t {
    Unknown = 0,
    Success = 1,
    Overtime = 2,
    Canceled = 3,
    Exception = 4,
    RoutingNotAllowed = 5,
    RpcMethodNotFind = 6,
    RpcMethodDisable = 7,
    RpcInvokeException = 8,
    GetEventArgsFail = 9,
    SetChannelFail = 10,
    ChannelExisted = 11,
    RemoteRefuse = 12,
    CreateWriteStreamFail = 13,
    StreamNotFind = 14,
    ClientNotFind = 15,
    StreamReferencing = 16,
    LoadStreamFail = 17,
    DirectoryExisted = 18,
    FileExisted = 19,
    FileNotExists = 20,
    DirectoryNotExists = 21,
    EventExisted = 22,
    EventNotExist = 23,
    ResourceHandleNotFind = 24,
    HasUnFinished = 25,
    FileLengthTooLong = 26,
    LengthErrorWhenRead = 27,
    NotFindAnyTargetId = 28,
    RoutingNotSupported = 29,
};

struct DmtpStatusExtension {
    static constexpr std::uint8_t ToValue(DmtpStatus status) { return static_cast<std::uint8_t>(status); }

    // The status's description (Chinese only) with the arguments in its placeholders; with no
    // arguments the description unchanged. A value outside the table has the Unknown text.
    static std::string GetDescription(DmtpStatus status, const std::vector<std::string>& arguments = {});
};

} // namespace pelmo::dmtp
