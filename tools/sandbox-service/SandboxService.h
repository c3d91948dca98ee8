#pragma once

#include "RecordedRequest.h"
#include "RequestCheck.h"
#include "SandboxData.h"
#include "SandboxRoute.h"
#include "SandboxScenario.h"
#include "SandboxSite.h"
#include "SandboxUpdateFeed.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace Pelmo::Sandbox {

// A fake of the print-and-scan REST service on loopback, for tests (in process) and the
// demo program. It checks each request as the real service would, answers by the scenario
// set for its route and records every request. It also serves the web pages and the update
// feed that the client configuration it writes points at (SandboxSite).
class SandboxService {
public:
    // Signs with the keys of the repository's sandbox configuration unless told otherwise.
    explicit SandboxService(SandboxData data = SandboxData::demo(), std::optional<SigningKeys> keys = {});
    ~SandboxService();
    SandboxService(const SandboxService&) = delete;
    SandboxService& operator=(const SandboxService&) = delete;

    // Listens on a loopback address only; port 0 picks a free one. False when the host is
    // not loopback or the port cannot be bound.
    bool start(const std::string& host = "127.0.0.1", int port = 0);
    void stop();
    int port() const { return port_; }
    std::string address() const; // "http://host:port"

    // Serves this feed in the update folder from now on (before, nothing is there).
    void serveUpdateFeed(UpdateFeed feed);

    void setScenario(Route route, Scenario scenario);
    // The next `count` requests of the route fail like Scenario::DataObject, then the
    // route's scenario applies again.
    void failTimes(Route route, int count);
    // Answers the route with this reply until another scenario or reply is set.
    void setReply(Route route, CannedReply reply);
    void resetScenarios();
    // Lets hanging requests finish (with an empty answer).
    void releaseHangs();
    // How long a hanging request waits at most before it gives up by itself.
    void setHangLimit(std::chrono::milliseconds limit);

    std::vector<RecordedRequest> requests() const;
    void clearRequests();

private:
    struct Answer;
    void handle(const httplib::Request& request, httplib::Response& response);
    Answer answer(Route route, const nlohmann::ordered_json& body);
    Answer normalAnswer(Route route, Scenario scenario, const nlohmann::ordered_json& body);
    bool isValidToken(const std::string& token) const;
    void finishRecord(std::size_t index, int status);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::string host_;
    int port_ = 0;
    SigningKeys keys_;

    mutable std::mutex mutex_;
    std::condition_variable hangReleased_;
    bool stopping_ = false;
    std::uint64_t hangGeneration_ = 0;
    std::chrono::milliseconds hangLimit_{std::chrono::seconds(60)};
    SandboxData data_;
    std::map<Route, Scenario> scenarios_;
    std::map<Route, CannedReply> replies_;
    std::map<Route, int> failuresLeft_;
    std::set<std::string> usedWechatCodes_;
    std::set<std::string> wechatPreTokens_; // tokens of scans that still await a company choice
    std::vector<RecordedRequest> requests_;
    SandboxSite site_;
};

} // namespace Pelmo::Sandbox
