/*
 * Turns each operation into a signed HTTP request and its reply into a typed result. A public
 * operation describes itself as a Call through signIn, list or cancel and hands it to callOnce or
 * callWithRetries. Those run attemptOnce, whose exchange stamps, signs and sends the request;
 * exceptions from these steps are caught there, logged and turned into an empty result. Settings
 * and identity are process-wide and kept without a lock, so set them on the thread that runs the
 * operations.
 */
#include "Services/API.h"

#include "Logging/LogError.h"
#include "Platform/SystemInfo.h"
#include "Services/ApiHttpClient.h"
#include "Services/AppConfig.h"
#include "Services/RequestBody.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QTimer>

#include <QCoroTimer>

#include <functional>
#include <stdexcept>
#include <string>

namespace Pelmo::Services {

namespace {

// A function-local static is built on first use, so it is ready even when called during another
// file's static initialization.
ApiSettings& settingsStorage() {
    static ApiSettings settings;
    return settings;
}

std::shared_ptr<const SignInIdentity>& identityStorage() {
    static std::shared_ptr<const SignInIdentity> identity;
    return identity;
}

QString requestOs() {
    const auto& identity = identityStorage();
    return identity ? identity->osDescription() : QStringLiteral("");
}

QString requestIp() {
    const auto& identity = identityStorage();
    return identity ? identity->localAddress() : QStringLiteral("");
}

// Inside an operation this exception becomes a logged failure, but direct callers of baseUrl,
// GenerateSign and CreateRequest receive it themselves.
const AppConfig& requireConfig() {
    const auto& config = AppConfig::current();
    if (!config)
        throw std::runtime_error("no installation configuration is loaded");
    return *config;
}

// Seconds since the epoch as decimal text, from the settings' clock when one is set.
QString nowTimestamp() {
    const auto& clock = API::settings().clock;
    return QString::number(clock ? clock() : QDateTime::currentSecsSinceEpoch());
}

// Read anew for each attempt, so a retry uses the token of whoever is signed in by then. With
// nobody signed in the attempt fails like any other, and a cancel call goes through its retries.
QString loginToken() {
    const auto& identity = identityStorage();
    std::optional<QString> token = identity ? identity->signedInToken() : std::nullopt;
    if (!token)
        throw std::runtime_error("nobody is signed in");
    return *token;
}

enum class Signing { InBody, InHeaders };
enum class Bearer { None, Given, SignedIn };

// What one operation sends; each attempt turns it into a freshly stamped and signed request.
struct Call {
    std::string name;
    QByteArray method;
    QString endpoint;
    Signing signing = Signing::InBody;
    Bearer bearer = Bearer::None;
    QString token; // for Bearer::Given
    // The body members between "timestamp" and "sign", in the service's order.
    std::function<void(RequestBody&)> members;
};

QCoro::Task<QByteArray> exchange(Call call) {
    // Taken once and used for both the signature and the transmitted timestamp; two separate
    // readings could differ by a second and no longer match.
    const QString timestamp = nowTimestamp();
    const QString sign = API::GenerateSign(requireConfig().signClientId, timestamp);

    ApiHeaders headers;
    if (call.bearer == Bearer::Given)
        headers.emplace_back("Authorization", QStringLiteral("Bearer ") + call.token);
    else if (call.bearer == Bearer::SignedIn)
        headers.emplace_back("Authorization", QStringLiteral("Bearer ") + loginToken());

    // Stays null for a header-signed call, and that null later keeps Content-Type off the request.
    QByteArray body;
    if (call.signing == Signing::InHeaders) {
        headers.emplace_back("X-Request-Sign", sign);
        headers.emplace_back("X-Request-Timestamp", timestamp);
    } else {
        RequestBody writer;
        writer.text("timestamp", timestamp);
        if (call.members)
            call.members(writer);
        writer.text("sign", sign);
        body = writer.bytes();
    }

    ApiRequest request = API::CreateRequest(call.method, call.endpoint, headers);
    if (!body.isNull())
        request.request.setRawHeader("Content-Type", "application/json; charset=utf-8");
    co_return co_await ApiHttpClient::send(std::move(request), std::move(body), API::settings().timeout);
}

// A precise timer: Qt's default coarse one may fire up to 5 % early.
QCoro::Task<> waitBeforeRetry(std::chrono::milliseconds delay) {
    // Copied rather than referenced, because setSettings may replace the stored function while
    // this coroutine is suspended in it.
    const auto injected = API::settings().retryWait;
    if (injected) {
        co_await injected(delay);
        co_return;
    }
    // The timer lives in the coroutine frame, so it survives the suspension and goes when the wait
    // ends.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(delay);
    co_await &timer;
}

// Sending and parsing form one attempt, so an exception thrown while parsing counts as a failed
// attempt too.
template <typename T> QCoro::Task<std::optional<Models::ApiResult<T>>> attemptOnce(Call call) {
    const QByteArray reply = co_await exchange(std::move(call));
    co_return Models::parseApiResult<T>(reply);
}

template <typename T> API::Reply<T> callOnce(Call call) {
    // Built before the call is moved away, since its name may not be readable afterwards.
    const std::string failure = "Failed " + call.name;
    std::exception_ptr error;
    try {
        co_return co_await attemptOnce<T>(std::move(call));
    } catch (...) {
        error = std::current_exception();
    }
    logError(failure, error);
    co_return std::nullopt;
}

// A reply the service sent ends the call whatever its code; only failed attempts are retried.
template <typename T> API::Reply<T> callWithRetries(Call call) {
    // If every attempt fails, they are logged as #0, #1 and #2, with a wait after #0 and #1 but
    // none after the last.
    for (int attempt = 0; attempt < API::MaxRetryCount; ++attempt) {
        std::exception_ptr error;
        try {
            // Passed as a copy, since the next attempt needs the call intact.
            co_return co_await attemptOnce<T>(call);
        } catch (...) {
            // Kept for use after the handler, because co_await is not allowed inside a catch block
            // and the wait has to follow it.
            error = std::current_exception();
        }
        logError("Failed " + call.name + " #" + std::to_string(attempt), error);
        if (attempt + 1 < API::MaxRetryCount)
            co_await waitBeforeRetry(API::settings().retryDelay);
    }
    co_return std::nullopt;
}

// Sign-in calls carry no Authorization header, as there is no signed-in token yet.
Call signIn(const char* name, const char* endpoint, std::function<void(RequestBody&)> members) {
    return Call{
        name, "POST", QString::fromLatin1(endpoint), Signing::InBody, Bearer::None, {}, std::move(members)};
}

// The caller supplies the token, so a list call does not depend on the identity that was set.
Call list(const char* name, const char* endpoint, const QString& token) {
    return Call{name, "GET", QString::fromLatin1(endpoint), Signing::InHeaders, Bearer::Given, token, {}};
}

// Unlike a list call, it takes its token from the identity at sending time, so none is stored
// here.
Call cancel(const char* name, const char* endpoint, std::function<void(RequestBody&)> members) {
    return Call{name,
                "POST",
                QString::fromLatin1(endpoint),
                Signing::InBody,
                Bearer::SignedIn,
                {},
                std::move(members)};
}

} // namespace

const ApiSettings& API::settings() {
    return settingsStorage();
}

void API::setSettings(ApiSettings settings) {
    settingsStorage() = std::move(settings);
}

// Takes effect for requests built from now on; a null identity leaves os and ip empty and makes
// cancel calls fail.
void API::setIdentity(std::shared_ptr<const SignInIdentity> identity) {
    identityStorage() = std::move(identity);
}

QString API::baseUrl() {
    QString host = requireConfig().apiHost;
    // Strips every trailing slash, so a configured "host//" gives "host/app-api".
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host + QStringLiteral("/app-api");
}

QString API::GenerateSign(const QString& clientId, const QString& timestamp) {
    // The three parts are joined without a separator and in this order; changing either changes
    // every signature.
    const QByteArray joined = (clientId + timestamp + requireConfig().signSecret).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(joined, QCryptographicHash::Sha256).toHex());
}

ApiRequest API::CreateRequest(const QByteArray& method, const QString& endpoint, const ApiHeaders& headers) {
    ApiRequest request{method, QNetworkRequest(ApiRequests::join(baseUrl(), endpoint))};
    request.request.setRawHeader("User-Agent", "pelmo/1.0");
    request.request.setRawHeader("Accept", "application/json");
    // Added after the defaults, and a header that fails its check throws before any request is
    // returned.
    for (const auto& [name, value] : headers)
        ApiRequests::addValidated(request.request, name, value);
    return request;
}

API::LoginReply API::LoginByPhone(QString loginName, QString password) {
    // The lambda captures copies because this function is not a coroutine: its parameters are gone
    // once it returns, while the task may still be running. The same holds for the other
    // operations that pass members.
    return callOnce<Models::MorvaClientLoginResultVo>(
        signIn("LoginByPhone", "/atenant/v2/client/login", [=](RequestBody& body) {
            body.text("loginName", loginName)
                .text("password", password)
                .text("computerName", Platform::SystemInfo::machineName())
                .text("os", requestOs())
                .text("ip", requestIp());
        }));
}

API::LoginReply API::LoginByPhoneAndCompanyName(QString loginName, QString password, QString company) {
    return callOnce<Models::MorvaClientLoginResultVo>(
        signIn("LoginByPhoneAndCompanyName", "/atenant/v2/client/login-choose", [=](RequestBody& body) {
            body.text("loginName", loginName)
                .text("password", password)
                .text("computerName", Platform::SystemInfo::machineName())
                .text("os", requestOs())
                .text("ip", requestIp())
                .text("company", company);
        }));
}

API::LoginReply API::LoginByWechat(QString code, QString state, QString computerName) {
    return callOnce<Models::MorvaClientLoginResultVo>(
        signIn("LoginByWechat", "/atenant/v2/client/login/scan", [=](RequestBody& body) {
            // The computer name comes from the caller here, whereas the phone sign-ins read it
            // from the system.
            body.text("code", code)
                .text("state", state)
                .text("os", requestOs())
                .text("computerName", computerName)
                .text("ip", requestIp());
        }));
}

API::LoginReply API::LoginByWechatStep2(QString token, QString state, QString computerName, QString company) {
    return callOnce<Models::MorvaClientLoginResultVo>(
        signIn("LoginByWechatStep2", "/atenant/v2/client/login/scan-choose", [=](RequestBody& body) {
            // The scan's token travels as a body member, not as a bearer token.
            body.text("token", token)
                .text("state", state)
                .text("os", requestOs())
                .text("computerName", computerName)
                .text("ip", requestIp())
                .text("company", company);
        }));
}

API::Reply<Models::PendingFileList> API::ListPendingFiles(QString token) {
    // Tried once only; a failure is logged and gives an empty result.
    return callOnce<Models::PendingFileList>(list("ListPendingFiles", "/atenant/client/jobs", token));
}

API::Reply<Models::MyDeviceList> API::ListComputer(QString token) {
    return callOnce<Models::MyDeviceList>(list("ListComputer", "/atenant/client/devices", token));
}

API::Reply<QString> API::CancelJob(qint64 id) {
    // The member writer runs again for each attempt, so it must give the same id every time and
    // keep no state.
    return callWithRetries<QString>(cancel("CancelJob", "/atenant/client/jobs/cancel",
                                           [id](RequestBody& body) { body.integer("id", id); }));
}

API::Reply<QString> API::CancelComputer(qint64 id) {
    return callWithRetries<QString>(
        cancel("CancelComputer", "/atenant/client/devices/cancel", [id](RequestBody& body) {
            // Names this machine next to the id, reading the name at each attempt.
            body.integer("id", id).text("computerName", Platform::SystemInfo::machineName());
        }));
}

} // namespace Pelmo::Services
