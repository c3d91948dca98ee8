#include "SandboxSite.h"

#include "SandboxWebPages.h"

namespace Pelmo::Sandbox {

namespace {

const char* const kHtml = "text/html; charset=utf-8";

// The value of a member given exactly once.
std::optional<std::string> single(const std::multimap<std::string, std::string>& query,
                                  const std::string& name) {
    // A repeated member counts as absent, so "state=a&state=b" gives nothing rather than one of
    // the two.
    if (query.count(name) != 1)
        return std::nullopt;
    return query.find(name)->second;
}

} // namespace

void SandboxSite::setUpdateFeed(UpdateFeed feed) {
    feed_ = std::move(feed);
}

std::optional<CannedReply> SandboxSite::answer(const std::string& path,
                                               const std::multimap<std::string, std::string>& query) {
    if (path == kHelpPagePath)
        return CannedReply{200, kHtml, helpPage()};
    if (path == kQrConnectPath)
        return qrConnect(query);
    // Without a feed even paths in its folder yield nothing.
    if (!feed_ || path.rfind(kUpdateFeedFolder, 0) != 0)
        return std::nullopt;
    // The rest keeps its leading slash: the folder followed by "/manifest.json" leaves
    // "/manifest.json", which is why the archive name below gets a slash too.
    const std::string name = path.substr(kUpdateFeedFolder.size());
    if (name == "/manifest.json")
        return CannedReply{200, "application/json", feed_->manifest};
    if (name == "/manifest.json.sig")
        return CannedReply{200, "text/plain", feed_->signature};
    if (name == "/" + feed_->archiveName)
        return CannedReply{200, "application/zip", feed_->archive};
    // Once a feed is set, an unknown name under the folder ends here with a 404 and does not go on
    // to the REST service.
    return CannedReply{404, "text/plain", "not found"};
}

CannedReply SandboxSite::qrConnect(const std::multimap<std::string, std::string>& query) {
    // The open platform refuses a request that does not ask for a code for a web sign-in.
    for (const auto& [name, expected] : {std::pair<std::string, std::string>{"response_type", "code"},
                                         std::pair<std::string, std::string>{"scope", "snsapi_login"}}) {
        // An empty optional differs from every string, so a missing or repeated member is refused
        // like a wrong value.
        if (single(query, name) != expected)
            return {400, kHtml, qrRefusalPage(name + " must be " + expected)};
    }
    for (const char* name : {"appid", "redirect_uri"}) {
        if (single(query, name).value_or("").empty())
            return {400, kHtml, qrRefusalPage(std::string(name) + " is missing")};
    }
    const auto state = single(query, "state");
    if (!state || !isHandBackState(*state))
        return {400, kHtml, qrRefusalPage("state must be given once, as 1 to 128 letters, digits, - or _")};
    // Counted only after all checks, so a refused request uses up no number. The first accepted
    // load gives "sandbox-wx-1", the next "sandbox-wx-2".
    const std::string code = "sandbox-wx-" + std::to_string(++codesGiven_);
    return {200, kHtml, qrStandInPage(code, *state)};
}

} // namespace Pelmo::Sandbox
