#pragma once

#include "SandboxScenario.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace Pelmo::Sandbox {

// {"code":code,"ok":code==0,"msg":msg,"data":data} as the service writes it.
std::string envelope(int code, const nlohmann::ordered_json& msg, const nlohmann::ordered_json& data);
CannedReply success(const nlohmann::ordered_json& data);
CannedReply failure(int code, const std::string& msg, int status = 200);

// The reply of a scenario that does not depend on the route or the data set; nothing for
// Normal and the route-specific ones (Companies, ResetPwd, LowerCaseNames, BadDate) and for
// Hang and CloseWithoutAnswer, which are no replies.
std::optional<CannedReply> cannedReply(Scenario scenario);

} // namespace Pelmo::Sandbox
