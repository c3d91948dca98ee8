/*
 * Runs an HTTP server on a thread of its own and answers the client's calls from data held in
 * memory. The server's workers all enter through handle(), which first offers a GET to the site's
 * pages, then checks the request, records it and asks answer() what to send. answer() tries
 * pending failures, a custom reply and the scenario in that order, and leaves the rest to
 * normalAnswer(). Tests change this state while workers read it, so both sides take mutex_, which
 * is not recursive. start() must come before requests, and stop() before the next start().
 */
#include "SandboxService.h"

#include "LoopbackAddress.h"
#include "SandboxConfig.h"
#include "SandboxReplies.h"

#include <httplib.h>

#include <algorithm>

namespace Pelmo::Sandbox {

namespace {

// Offered when a scenario asks for a company choice but the account has no more than one company
// of its own.
const std::vector<std::string> kChoiceCompanies = {"甲公司", "乙公司"};

// A member that is absent or not a string reads as empty text, so callers need no type check and
// get() cannot throw.
std::string text(const nlohmann::ordered_json& body, const char* name) {
    const auto it = body.find(name);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A missing, fractional or quoted number reads as 0: {"id": 12} gives 12, {"id": "12"} gives 0.
std::int64_t integer(const nlohmann::ordered_json& body, const char* name) {
    const auto it = body.find(name);
    return it != body.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

} // namespace

// The decision answer() takes under the lock and handle() carries out after the lock is gone. The
// reply is read for Kind::Reply only.
struct SandboxService::Answer {
    enum class Kind { Reply, Hang, Close };
    Kind kind = Kind::Reply;
    CannedReply reply;
};

SandboxService::SandboxService(SandboxData data, std::optional<SigningKeys> keys)
    : keys_(keys ? std::move(*keys) : sandboxSigningKeys()), data_(std::move(data)) {}

// The handlers hold a pointer to this object, and destroying a thread that is still joinable ends
// the process, so the server must be stopped and joined before the members go.
SandboxService::~SandboxService() {
    stop();
}

bool SandboxService::start(const std::string& host, int port) {
    // A running service refuses a second start; after stop() has reset server_ it can start again.
    if (server_ || !isLoopbackHost(host))
        return false;
    auto server = std::make_unique<httplib::Server>();
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Delete(".*", handler);
    // A worker waits this long on an idle kept-alive connection, also when the service stops.
    server->set_keep_alive_timeout(1);
    // Both ways of binding end in one number: the free port that was picked for 0, the requested
    // port if it could be bound, or -1. A failed bind leaves server_ null, so the caller may try
    // another port.
    const int bound =
        port == 0 ? server->bind_to_any_port(host) : (server->bind_to_port(host, port) ? port : -1);
    if (bound <= 0)
        return false;
    {
        // A stop() before this start left the flag set; without the reset, hanging requests of the
        // new run would return at once.
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    host_ = host;
    port_ = bound;
    server_ = std::move(server);
    // The thread gets a plain pointer while server_ keeps ownership; stop() joins the thread
    // before it destroys the server.
    thread_ = std::thread([server = server_.get()] { server->listen_after_bind(); });
    // A stop() before the loop runs would be lost and leave the thread listening forever.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server_->is_running() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void SandboxService::stop() {
    if (!server_)
        return;
    {
        // The flag changes under the mutex so that a worker cannot test it, miss the change and
        // then fall asleep after the notification.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Hanging workers must wake before the join, which would otherwise wait for them until their
    // hang limit runs out.
    hangReleased_.notify_all();
    server_->stop();
    if (thread_.joinable())
        thread_.join();
    server_.reset();
}

std::string SandboxService::address() const {
    const bool v6 = host_.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

void SandboxService::serveUpdateFeed(UpdateFeed feed) {
    std::lock_guard lock(mutex_);
    site_.setUpdateFeed(std::move(feed));
}

void SandboxService::setScenario(Route route, Scenario scenario) {
    std::lock_guard lock(mutex_);
    // A custom reply takes precedence in answer(), so it has to go or the new scenario would stay
    // hidden behind it. Failures still pending from failTimes() stay and come first.
    replies_.erase(route);
    scenarios_[route] = scenario;
}

void SandboxService::failTimes(Route route, int count) {
    std::lock_guard lock(mutex_);
    failuresLeft_[route] = count;
}

void SandboxService::setReply(Route route, CannedReply reply) {
    std::lock_guard lock(mutex_);
    replies_[route] = std::move(reply);
}

// Only the ways of answering are reset. Cancelled jobs and devices stay removed, and used WeChat
// codes stay used.
void SandboxService::resetScenarios() {
    std::lock_guard lock(mutex_);
    scenarios_.clear();
    replies_.clear();
    failuresLeft_.clear();
}

void SandboxService::releaseHangs() {
    {
        std::lock_guard lock(mutex_);
        // A counter rather than a flag, so that a release frees only requests recorded before it:
        // one recorded at generation 3 goes on when the count becomes 4, while one recorded at 4
        // waits for the next release.
        ++hangGeneration_;
    }
    hangReleased_.notify_all();
}

void SandboxService::setHangLimit(std::chrono::milliseconds limit) {
    std::lock_guard lock(mutex_);
    hangLimit_ = limit;
}

// Returns a copy made under the lock, so the caller can walk through it while workers add records.
std::vector<RecordedRequest> SandboxService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void SandboxService::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// Takes no lock itself: handle() reaches it through checkRequest() with mutex_ already held, and
// locking again would deadlock.
bool SandboxService::isValidToken(const std::string& token) const {
    return data_.findByToken(token) != nullptr;
}

void SandboxService::finishRecord(std::size_t index, int status) {
    std::lock_guard lock(mutex_);
    // clearRequests() may have emptied the list while the request was being answered, so the index
    // can lie past its end.
    if (index < requests_.size())
        requests_[index].status = status;
}

void SandboxService::handle(const httplib::Request& request, httplib::Response& response) {
    RecordedRequest record;
    record.method = request.method;
    record.path = request.path;
    for (const auto& header : request.headers)
        record.headers.emplace_back(header.first, header.second);
    record.body = request.body;
    record.arrival = std::chrono::system_clock::now();
    record.arrivalSteady = std::chrono::steady_clock::now();

    if (request.method == "GET") {
        std::optional<CannedReply> page;
        {
            std::lock_guard lock(mutex_);
            // The site is not synchronised itself, and a page load can change its count of codes,
            // so the call needs the lock. A page's record is complete at once, status included; it
            // passes no signature check.
            page = site_.answer(request.path, request.params);
            if (page) {
                record.status = page->status;
                requests_.push_back(record);
            }
        }
        if (page) {
            response.status = page->status;
            response.set_content(page->body, page->contentType);
            return;
        }
    }

    const auto route = routeForPath(request.path);
    nlohmann::ordered_json body;
    std::optional<std::string> rejection;
    if (!route) {
        // The exact text matters below: "unknown path" is answered with 404, the other rejections
        // with 401. So "/app-api/nothing" gets 404 and "/nothing" gets 401.
        rejection = request.path.rfind("/app-api/", 0) == 0 ? "unknown path" : "path outside /app-api/";
    } else {
        std::lock_guard lock(mutex_);
        // The body starts as null and is handed over to be filled; answer() later reads its
        // members from the same object.
        rejection = checkRequest(
            *route, request, keys_, [this](const std::string& token) { return isValidToken(token); }, body);
    }

    // A request counts as hanging from the moment it is recorded: a release that comes after a
    // caller saw the record must free it, even if it comes before the wait below begins.
    std::size_t index = 0;
    std::uint64_t hangGeneration = 0;
    {
        std::lock_guard lock(mutex_);
        record.rejection = rejection.value_or("");
        index = requests_.size();
        requests_.push_back(record);
        hangGeneration = hangGeneration_;
    }

    Answer answer;
    if (!route && rejection == "unknown path") {
        answer.reply = failure(404, "not found", 404);
    } else if (rejection) {
        answer.reply = failure(401, "bad sign", 401);
    } else {
        // The local variable hides the method of the same name, hence the explicit this.
        answer = this->answer(*route, body);
    }

    if (answer.kind == Answer::Kind::Hang) {
        std::unique_lock lock(mutex_);
        // Ends on stop(), on a release after the recorded generation, or at the hang limit. All
        // three lead to the same empty answer with status 200.
        hangReleased_.wait_for(lock, hangLimit_,
                               [&] { return stopping_ || hangGeneration_ != hangGeneration; });
        // finishRecord() locks the same mutex, so it must be free by then.
        lock.unlock();
        response.status = 200;
        response.set_content("", "application/json; charset=utf-8");
        finishRecord(index, 200);
        return;
    }
    if (answer.kind == Answer::Kind::Close) {
        // The headers promise a body that never comes: the client sees the connection close.
        response.set_content_provider(64, "application/json; charset=utf-8",
                                      [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        // No status was sent in full, so finishRecord() is left out and the record keeps the
        // status it was created with.
        return;
    }
    response.status = answer.reply.status;
    response.set_content(answer.reply.body, answer.reply.contentType);
    // Runs before the handler returns and the server writes the reply, so a client that has its
    // answer finds the status in the record.
    finishRecord(index, answer.reply.status);
}

SandboxService::Answer SandboxService::answer(Route route, const nlohmann::ordered_json& body) {
    std::lock_guard lock(mutex_);
    // After failTimes(route, 2) two requests fail and count down to 0; the third goes on to the
    // custom reply or scenario. A route without an entry gets one with 0, which changes nothing.
    if (auto& left = failuresLeft_[route]; left > 0) {
        --left;
        return {Answer::Kind::Reply, *cannedReply(Scenario::DataObject)};
    }
    if (const auto custom = replies_.find(route); custom != replies_.end())
        return {Answer::Kind::Reply, custom->second};
    const auto found = scenarios_.find(route);
    const Scenario scenario = found == scenarios_.end() ? Scenario::Normal : found->second;
    if (scenario == Scenario::Hang)
        return {Answer::Kind::Hang, {}};
    if (scenario == Scenario::CloseWithoutAnswer)
        return {Answer::Kind::Close, {}};
    // Scenarios without a canned reply, such as Normal, depend on the data set and go on to
    // normalAnswer().
    if (auto canned = cannedReply(scenario))
        return {Answer::Kind::Reply, std::move(*canned)};
    return normalAnswer(route, scenario, body);
}

// Runs with mutex_ held by answer(), because it reads and changes data_ and the WeChat sets.
SandboxService::Answer SandboxService::normalAnswer(Route route, Scenario scenario,
                                                    const nlohmann::ordered_json& body) {
    const auto reply = [](CannedReply canned) { return Answer{Answer::Kind::Reply, std::move(canned)}; };
    const bool lowerCase = scenario == Scenario::LowerCaseNames;
    switch (route) {
    case Route::Login:
    case Route::LoginChoose: {
        const SandboxAccount* account = data_.findAccount(text(body, "loginName"));
        if (!account || account->password != text(body, "password"))
            return reply(failure(1002, "账号或密码错误"));
        if (route == Route::LoginChoose) {
            const std::string company = text(body, "company");
            // The same rule as in the Login branch below, so the companies accepted here are those
            // offered there: the account's own if it has several, else the two fixed ones.
            const auto& choices = account->companies.size() > 1 ? account->companies : kChoiceCompanies;
            if (std::find(choices.begin(), choices.end(), company) == choices.end())
                return reply(failure(1003, "公司不存在"));
            return reply(success(signInResult(*account, company, false)));
        }
        if (scenario == Scenario::Companies || account->companies.size() > 1) {
            const auto& choices = account->companies.size() > 1 ? account->companies : kChoiceCompanies;
            const std::string preToken = account->preToken.empty() ? "pre-1" : account->preToken;
            return reply(success(companyChoiceResult(*account, preToken, choices)));
        }
        // front() needs an account with at least one company.
        return reply(
            success(signInResult(*account, account->companies.front(), scenario == Scenario::ResetPwd)));
    }
    case Route::LoginScan: {
        const std::string code = text(body, "code");
        // insert() tests and marks the code in one step. The code is spent even if the sign-in
        // then fails because no account is bound.
        if (!usedWechatCodes_.insert(code).second)
            return reply(failure(40163, "code been used"));
        const SandboxAccount* account = data_.wechatAccount();
        if (!account)
            return reply(failure(1002, "微信未绑定账号"));
        if (scenario == Scenario::Companies) {
            wechatPreTokens_.insert("wx-pre");
            return reply(success(companyChoiceResult(*account, "wx-pre", kChoiceCompanies)));
        }
        return reply(
            success(signInResult(*account, account->companies.front(), scenario == Scenario::ResetPwd)));
    }
    case Route::LoginScanChoose: {
        // The client sends the fixed text "state" here, not its scan's state: only the token counts.
        const SandboxAccount* account = data_.wechatAccount();
        if (!wechatPreTokens_.contains(text(body, "token")) || !account)
            return reply(failure(401, "bad sign", 401));
        return reply(success(signInResult(*account, text(body, "company"), false)));
    }
    case Route::Jobs: {
        auto rows = jobRows(data_.jobs, lowerCase);
        if (scenario == Scenario::BadDate && !rows.empty())
            rows.front()[lowerCase ? "submittime" : "SubmitTime"] = "not a date";
        return reply(success(rows));
    }
    case Route::Devices: {
        auto rows = deviceRows(data_.devices, lowerCase);
        if (scenario == Scenario::BadDate && !rows.empty())
            rows.front()[lowerCase ? "lastlogintime" : "lastLoginTime"] = "yesterday";
        return reply(success(rows));
    }
    case Route::JobsCancel: {
        const auto id = integer(body, "id");
        // The job really leaves the data set, so later lists lack it and cancelling the same id
        // again answers 1004.
        const auto erased = std::erase_if(data_.jobs, [&](const SandboxJob& job) { return job.id == id; });
        return reply(erased ? success("ok") : failure(1004, "任务不存在"));
    }
    case Route::DevicesCancel: {
        const auto id = integer(body, "id");
        const auto erased =
            std::erase_if(data_.devices, [&](const SandboxDevice& device) { return device.clientId == id; });
        return reply(erased ? success(nullptr) : failure(1005, "设备不存在"));
    }
    }
    return reply(failure(404, "not found", 404));
}

} // namespace Pelmo::Sandbox
