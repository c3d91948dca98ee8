#pragma once

#include "SandboxScenario.h"
#include "SandboxUpdateFeed.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace Pelmo::Sandbox {

// What the sandbox serves besides the REST service, so that every address of its client
// configuration leads somewhere: the help page, a stand-in of the QR-connect page and, once
// given one, the update feed. Not thread-safe: the service calls it under its lock.
class SandboxSite {
public:
    void setUpdateFeed(UpdateFeed feed);

    // The answer to a GET of `path` with these query members, or nothing when the site has
    // nothing there (the REST service answers instead).
    std::optional<CannedReply> answer(const std::string& path,
                                      const std::multimap<std::string, std::string>& query);

private:
    CannedReply qrConnect(const std::multimap<std::string, std::string>& query);

    std::optional<UpdateFeed> feed_;
    std::uint64_t codesGiven_ = 0;
};

} // namespace Pelmo::Sandbox
