#pragma once

#include <string>

namespace Pelmo::Sandbox {

// How a route answers. Normal follows the data set; the others are the service's other
// replies and the failures a client must survive.
enum class Scenario {
    Normal,
    Companies,             // sign-in: the account must choose a company (token "pre-1" / "wx-pre")
    ResetPwd,              // sign-in: success asking for a new password
    NameConflict,          // code 35004 "计算机名称冲突"
    FailureWithoutMessage, // code 35002, msg null
    ServerError,           // HTTP 500 with an envelope, code 500
    BadGateway,            // HTTP 502, "Bad Gateway" as text/plain
    EmptyBody,             // HTTP 200, no body
    NullBody,              // HTTP 200, the JSON literal null
    WhitespaceBody,        // HTTP 200, white space only
    PlainText,             // HTTP 200, a text that is not JSON
    NullData,              // code 0, data null, no msg
    CodeUsed,              // code 40163 "code been used"
    TokenExpired,          // code 35003 "token expired"
    OtherCode,             // code 1001 with a message
    LowerCaseNames,        // lists: member names in lower case
    BadDate,               // lists: a date that cannot be read
    DataObject,            // data {}: a cancel attempt that fails
    DataArray,             // data []
    Hang,                  // no answer until released or the service stops
    CloseWithoutAnswer,    // the connection closes before the body
};

// A reply given verbatim.
struct CannedReply {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
};

} // namespace Pelmo::Sandbox
