#pragma once

#include "Models/ApiResult.h"
#include "Mvvm/AsyncCommand.h"
#include "Mvvm/Command.h"
#include "Mvvm/MessageBus.h"
#include "Mvvm/Notice.h"
#include "Mvvm/SinkHolder.h"
#include "Mvvm/ToastSink.h"
#include "Services/SignInState.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Pelmo::ViewModels {

// One reply of a list page's list call, whatever its rows' type.
struct ListPageReply {
    qint32 code = 0;
    std::optional<std::vector<std::shared_ptr<QObject>>> rows;
};

// The reply of a list call of the REST client, its rows seen as objects.
template <typename Rows>
QCoro::Task<std::optional<ListPageReply>>
listPageReplyOf(QCoro::Task<std::optional<Models::ApiResult<Rows>>> call) {
    const auto reply = co_await std::move(call);
    if (!reply)
        co_return std::nullopt;
    ListPageReply list{.code = reply->code, .rows = std::nullopt};
    if (reply->data)
        list.rows.emplace(reply->data->begin(), reply->data->end());
    co_return list;
}

// Whether a call of the REST client got an answer at all, whatever its code.
template <typename T> QCoro::Task<bool> answeredAtAll(QCoro::Task<std::optional<T>> call) {
    const auto reply = co_await std::move(call);
    co_return reply.has_value();
}

// Where the pending-jobs page and the devices page differ within the shape they share.
struct ListPageRules {
    // The list call with the signed-in token; none when the service gave no answer.
    std::function<QCoro::Task<std::optional<ListPageReply>>(QString token)> list;
    // The cancel call; whether the service answered at all.
    std::function<QCoro::Task<bool>(qint64 id)> cancel;
    // The page's name in its "MustLogin" requests.
    QString page;
    // The bus topic on which its rows ask to be cancelled.
    QString cancelTopic;
    // Shown when the list call had no answer.
    Mvvm::Notice listFailed;
    // Whether a reply with another error code empties the list; otherwise the list stays.
    bool otherCodeClearsList = false;
    // When set, a success without rows is a failed fetch, and a failed fetch is logged as
    // this error; when empty, the fetch logs nothing and such a success leaves the list.
    std::string fetchFailureLog;
    // Logged as an error when the cancel call failed.
    std::string cancelFailureLog;
    // Whether the cancel's toast waits for the list's refresh, or the refresh is started
    // and the toast shown at once.
    bool toastAfterRefresh = false;
    // Whether a page made while nobody was signed in answers its rows' cancel requests.
    bool listensWithoutSignIn = false;
    // The bus topic on which the sign-in this page asked for is reported; the shown page
    // then reloads. Empty: the page does not listen for it.
    QString reloadTopic;
    // Shown, besides "Command failed" logged, when the refresh command failed.
    std::optional<Mvvm::Notice> refreshFailed;
};

// The shape of a list page: the token check that asks for a sign-in ("MustLogin"), the
// fetch, the cancel that refreshes the list, and the toasts; each page gives its calls, its
// rows and its rules. The page answers the bus only while shown (between Activate and
// Deactivate), so a page left earlier never cancels anything.
class ListPageViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool IsLoading READ isLoading NOTIFY IsLoadingChanged)
    Q_PROPERTY(QObject* ToastManager READ toastManager WRITE setToastManager NOTIFY ToastManagerChanged)

public:
    struct Dependencies {
        Mvvm::MessageBus* bus = nullptr; // the process-wide one when empty; must outlive the view model
        // Whose list is shown; nobody's when empty.
        std::shared_ptr<const Services::SignInState> signIn;
    };

    bool isLoading() const { return isLoading_; }
    QObject* toastManager() const { return toasts_.object(); }
    void setToastManager(QObject* manager);
    Mvvm::AsyncCommand* refreshCommand() const { return refresh_; }
    bool isListening() const { return !subscriptions_.empty(); }

    // The view calls these when its page is shown and when it is left.
    Q_INVOKABLE void Activate();
    Q_INVOKABLE void Deactivate();

signals:
    void IsLoadingChanged();
    void ToastManagerChanged();

protected:
    ListPageViewModel(Dependencies dependencies, ListPageRules rules, QObject* parent);

    // Gives a new row the command by which it asks to be cancelled.
    virtual void giveCancelCommand(QObject& row) = 0;
    virtual void notifyRowsChanged() = 0;

    template <typename Row> std::vector<std::shared_ptr<Row>> rowsAs() const {
        std::vector<std::shared_ptr<Row>> typed;
        typed.reserve(rows_.size());
        for (const auto& row : rows_)
            typed.push_back(std::static_pointer_cast<Row>(row));
        return typed;
    }

    QList<QObject*> rowObjects() const;
    const Services::SignInState* signIn() const { return signIn_.get(); }
    // A cancel command for a row, sending on this page's bus.
    Mvvm::Command* cancelCommandFor(qint64 id, QObject* row);

    QCoro::Task<> fetchNow();
    QCoro::Task<> cancelNow(qint64 id);

private:
    // Static with a guarded self: the page may be replaced while a call is in flight.
    static QCoro::Task<> fetch(QPointer<ListPageViewModel> self);
    static QCoro::Task<> cancel(QPointer<ListPageViewModel> self, qint64 id);
    static QCoro::Task<> refreshForCancel(QPointer<ListPageViewModel> self);
    static QCoro::Task<> refreshAfterSignIn(QPointer<ListPageViewModel> self);

    void reportRefreshFailure(std::exception_ptr error) const;
    void askForSignIn() const;
    void setIsLoading(bool value);
    void setRows(std::vector<std::shared_ptr<QObject>> rows);

    Mvvm::MessageBus* bus_;
    std::shared_ptr<const Services::SignInState> signIn_;
    ListPageRules rules_;
    bool listensWhenShown_;
    std::vector<std::shared_ptr<QObject>> rows_;
    bool isLoading_ = false;
    Mvvm::SinkHolder<Mvvm::ToastSink> toasts_;
    Mvvm::AsyncCommand* refresh_;
    std::vector<Mvvm::MessageBus::Subscription> subscriptions_;
};

} // namespace Pelmo::ViewModels
