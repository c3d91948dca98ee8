/*
 * Builds reply bodies in the service's common envelope, and the fixed replies of scenarios that
 * need no data. success and failure wrap envelope with a JSON content type; cannedReply uses them
 * where the shape is regular and writes the body by hand where a scenario calls for something
 * else.
 */
#include "SandboxReplies.h"

namespace Pelmo::Sandbox {

std::string envelope(int code, const nlohmann::ordered_json& msg, const nlohmann::ordered_json& data) {
    // ok is derived from code, so the two can't contradict each other: 0 gives true, 35004 gives
    // false.
    const nlohmann::ordered_json reply = {{"code", code}, {"ok", code == 0}, {"msg", msg}, {"data", data}};
    return reply.dump();
}

CannedReply success(const nlohmann::ordered_json& data) {
    return {200, "application/json; charset=utf-8", envelope(0, nullptr, data)};
}

// A refusal normally travels with HTTP status 200 and shows only in code and ok; ServerError below
// passes 500 to differ in both.
CannedReply failure(int code, const std::string& msg, int status) {
    return {status, "application/json; charset=utf-8", envelope(code, msg, nullptr)};
}

std::optional<CannedReply> cannedReply(Scenario scenario) {
    const std::string json = "application/json; charset=utf-8";
    switch (scenario) {
    case Scenario::NameConflict:
        return failure(35004, "计算机名称冲突");
    case Scenario::FailureWithoutMessage:
        // failure takes its message as a string and can't express null, so the envelope is built
        // directly.
        return CannedReply{200, json, envelope(35002, nullptr, nullptr)};
    case Scenario::ServerError:
        return failure(500, "服务器错误", 500);
    case Scenario::BadGateway:
        return CannedReply{502, "text/plain", "Bad Gateway"};
    case Scenario::EmptyBody:
        return CannedReply{200, json, ""};
    case Scenario::NullBody:
        return CannedReply{200, json, "null"};
    case Scenario::WhitespaceBody:
        return CannedReply{200, json, " \r\n\t "};
    case Scenario::PlainText:
        return CannedReply{200, "text/plain", "service temporarily unavailable"};
    case Scenario::NullData:
        // Written by hand because envelope would add a "msg" member, which this body lacks.
        return CannedReply{200, json, R"({"code":0,"ok":true,"data":null})"};
    case Scenario::CodeUsed:
        return failure(40163, "code been used");
    case Scenario::TokenExpired:
        return failure(35003, "token expired");
    case Scenario::OtherCode:
        return failure(1001, "操作失败");
    case Scenario::DataObject:
        return CannedReply{200, json, envelope(0, nullptr, nlohmann::ordered_json::object())};
    case Scenario::DataArray:
        return CannedReply{200, json, envelope(0, nullptr, nlohmann::ordered_json::array())};
    default:
        // The default also takes in a scenario added later without a case here, so the caller has
        // to be ready for nothing.
        return std::nullopt;
    }
}

} // namespace Pelmo::Sandbox
