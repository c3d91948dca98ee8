#pragma once

#include "Models/ApiResult.h"
#include "Services/ApiRequest.h"
#include "Services/ApiSettings.h"
#include "Services/SignInIdentity.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace Pelmo::Services {

// The program's only client of the service's REST API. Every request is signed with
// SHA-256 over the configured client id, a timestamp and the configured secret. No
// operation throws: a failure is logged ("Failed <operation>") and yields nothing. All
// operations run on the UI thread and resume there. What it needs of the sign-in comes from
// the identity the application sets (tests set their own).
class API {
public:
    API() = delete;

    static constexpr int MaxRetryCount = 3;
    static constexpr int RetryDelayMilliseconds = 1000;

    template <typename T> using Reply = QCoro::Task<std::optional<Models::ApiResult<T>>>;
    using LoginReply = Reply<Models::MorvaClientLoginResultVo>;

    static LoginReply LoginByPhone(QString loginName, QString password);
    static LoginReply LoginByPhoneAndCompanyName(QString loginName, QString password, QString company);
    static LoginReply LoginByWechat(QString code, QString state, QString computerName);
    // Continues a WeChat sign-in that must choose a company, with the token of the scan's
    // unfinished result (which is nobody's sign-in yet, so not the signed-in token).
    static LoginReply LoginByWechatStep2(QString token, QString state, QString computerName, QString company);

    static Reply<Models::PendingFileList> ListPendingFiles(QString token);
    static Reply<Models::MyDeviceList> ListComputer(QString token);

    // Up to MaxRetryCount attempts, RetryDelayMilliseconds apart, each logged on failure as
    // "Failed CancelJob #<n>". A reply the service sent is returned whatever its code.
    static Reply<QString> CancelJob(qint64 id);
    // As CancelJob; a coroutine like it, so the caller's window never freezes.
    static Reply<QString> CancelComputer(qint64 id);

    // Lower-case hex SHA-256 of client id + timestamp + the configured secret. Throws
    // std::runtime_error when no installation configuration is loaded.
    static QString GenerateSign(const QString& clientId, const QString& timestamp);

    // A request to baseUrl() + "/" + endpoint (leading "/" removed) with the client's default
    // headers and the given ones, each checked before it is added (std::invalid_argument).
    static ApiRequest CreateRequest(const QByteArray& method, const QString& endpoint,
                                    const ApiHeaders& headers = {});

    // The configured API host + "/app-api"; throws std::runtime_error without configuration.
    static QString baseUrl();

    static const ApiSettings& settings();
    static void setSettings(ApiSettings settings);

    // Where the cancel calls take their token and the sign-in calls their `os` and `ip`;
    // without one, nobody is signed in and both members are empty.
    static void setIdentity(std::shared_ptr<const SignInIdentity> identity);
};

} // namespace Pelmo::Services
