/*
 * Runs the life of a list page: it loads rows with the signed-in token, cancels single rows and
 * reports the outcome in toasts. Activate subscribes to the bus and starts a fetch, and a cancel
 * request from the bus leads to the cancel call and then to another fetch. The coroutines hold a
 * guarded pointer and check it after waiting, since the page may be gone by then. What differs
 * between pages comes from the rules.
 */
#include "ViewModels/ListPageViewModel.h"

#include "Logging/LogError.h"
#include "Mvvm/AssignIfChanged.h"
#include "Mvvm/FireAndForget.h"
#include "ViewModels/BusTopics.h"
#include "ViewModels/PageToasts.h"
#include "ViewModels/RowCancelCommand.h"

#include <stdexcept>
#include <utility>

namespace Pelmo::ViewModels {

namespace {

constexpr qint32 kSuccess = 0;
constexpr qint32 kSignInExpired = 35003;

} // namespace

// Whether the page listens is decided once, here: a sign-in that completes later does not change
// it. The check reads the members, which is sound because signIn_ and rules_ are declared, and so
// initialised, before listensWhenShown_.
ListPageViewModel::ListPageViewModel(Dependencies dependencies, ListPageRules rules, QObject* parent)
    : QObject(parent), bus_(dependencies.bus ? dependencies.bus : &Mvvm::MessageBus::current()),
      signIn_(std::move(dependencies.signIn)), rules_(std::move(rules)),
      listensWhenShown_(rules_.listensWithoutSignIn || (signIn_ && signIn_->loginResult)) {
    Mvvm::AsyncCommand::Options options;
    // The command owns no state of its own: it lives and dies with this page.
    options.onError = [this](std::exception_ptr error) { reportRefreshFailure(error); };
    refresh_ =
        new Mvvm::AsyncCommand([this](const QVariant&) { return fetchNow(); }, this, std::move(options));
}

// The pointers are borrowed from rows_ and hold until setRows replaces the list.
QList<QObject*> ListPageViewModel::rowObjects() const {
    QList<QObject*> rows;
    rows.reserve(static_cast<qsizetype>(rows_.size()));
    for (const auto& row : rows_)
        rows.append(row.get());
    return rows;
}

void ListPageViewModel::setToastManager(QObject* manager) {
    if (toasts_.set(manager))
        emit ToastManagerChanged();
}

Mvvm::Command* ListPageViewModel::cancelCommandFor(qint64 id, QObject* row) {
    return makeRowCancelCommand(*bus_, rules_.cancelTopic, id, row);
}

void ListPageViewModel::Activate() {
    // The second test keeps a repeated Activate from subscribing twice; the refresh below runs
    // either way.
    if (listensWhenShown_ && !isListening()) {
        if (!rules_.reloadTopic.isEmpty()) {
            subscriptions_.push_back(bus_->subscribe<QString>(rules_.reloadTopic, [this](const QString&) {
                Mvvm::fireAndForget(refreshAfterSignIn(QPointer<ListPageViewModel>(this)),
                                    "RefreshAfterLogin");
            }));
        }
        subscriptions_.push_back(bus_->subscribe<qint64>(rules_.cancelTopic, [this](const qint64& id) {
            Mvvm::fireAndForget(cancelNow(id), rules_.cancelTopic.toStdString());
        }));
    }
    refresh_->execute();
}

// Calls already in flight go on; the next Activate subscribes anew.
void ListPageViewModel::Deactivate() {
    subscriptions_.clear();
}

QCoro::Task<> ListPageViewModel::fetchNow() {
    return fetch(QPointer<ListPageViewModel>(this));
}

QCoro::Task<> ListPageViewModel::cancelNow(qint64 id) {
    return cancel(QPointer<ListPageViewModel>(this), id);
}

// With code 0 and two rows the list becomes those two; kSignInExpired asks for a sign-in and keeps
// the rows; another code empties the list when otherCodeClearsList is set and otherwise changes
// nothing.
QCoro::Task<> ListPageViewModel::fetch(QPointer<ListPageViewModel> self) {
    if (!self)
        co_return;
    const auto* state = self->signIn_.get();
    const QString token = state && state->loginResult ? state->loginResult->token : QString();
    // A token of blanks counts as no sign-in. This exit comes before the loading flag is raised,
    // so there is nothing to lower.
    if (token.trimmed().isEmpty()) {
        self->askForSignIn();
        co_return;
    }
    // Copied because the catch below may run after the page and its rules are gone.
    const std::string failureLog = self->rules_.fetchFailureLog;

    self->setIsLoading(true);
    // The REST client has logged its own failures.
    try {
        auto reply = co_await self->rules_.list(token);
        if (!self)
            co_return;
        if (!reply) {
            self->toasts_.show(self->rules_.listFailed);
        } else if (reply->code == kSuccess) {
            // Missing rows differ from an empty list: an empty list replaces the old rows. The
            // throw lands in the catch below, so the loading flag is still lowered.
            if (reply->rows)
                self->setRows(std::move(*reply->rows));
            else if (!failureLog.empty())
                throw std::runtime_error("the list reply carries no rows");
        } else if (reply->code == kSignInExpired) {
            self->askForSignIn();
        } else if (self->rules_.otherCodeClearsList) {
            self->setRows({});
        }
    } catch (...) {
        if (!failureLog.empty())
            Services::logError(failureLog);
    }
    if (self)
        self->setIsLoading(false);
}

QCoro::Task<> ListPageViewModel::cancel(QPointer<ListPageViewModel> self, qint64 id) {
    if (!self)
        co_return;
    // Both rules are copied before the first wait, as they are read after it.
    const bool toastAfterRefresh = self->rules_.toastAfterRefresh;
    const std::string failureLog = self->rules_.cancelFailureLog;
    self->setIsLoading(true);
    // Kept beyond the catch, because the choice of the toast depends on it too.
    std::exception_ptr error;
    bool answered = false;
    try {
        answered = co_await self->rules_.cancel(id);
        if (self && toastAfterRefresh)
            co_await refreshForCancel(self);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        Services::logError(failureLog, error);
    if (!self)
        co_return;
    if (!error && !toastAfterRefresh) {
        Mvvm::fireAndForget(refreshForCancel(self), "RefreshAfterCancel");
        // The refresh runs up to its first suspension inside the call above, and the signals it
        // emits may lead to the page's deletion.
        if (!self)
            co_return;
    }
    // Without any answer nothing was cancelled as far as we know; an answer of any code
    // counts, and the refreshed list shows what the service did.
    self->toasts_.show(error || !answered ? PageToasts::cancelFailed() : PageToasts::cancelled());
    self->setIsLoading(false);
}

// The refresh command's work without the command, which refuses to start while the page's
// first fetch still runs; its failures are reported as the command's are.
QCoro::Task<> ListPageViewModel::refreshForCancel(QPointer<ListPageViewModel> self) {
    std::exception_ptr error;
    try {
        co_await fetch(self);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error)
        co_return;
    // Without the page there is no toast to show, so the log alone gets the error.
    if (self)
        self->reportRefreshFailure(error);
    else
        Services::logError("Command failed", error);
}

QCoro::Task<> ListPageViewModel::refreshAfterSignIn(QPointer<ListPageViewModel> self) {
    try {
        co_await fetch(self);
    } catch (...) {
        Services::logError("处理待处理文件失败");
    }
}

void ListPageViewModel::reportRefreshFailure(std::exception_ptr error) const {
    Services::logError("Command failed", error);
    if (rules_.refreshFailed)
        toasts_.show(*rules_.refreshFailed);
}

void ListPageViewModel::askForSignIn() const {
    // The page's name travels as the payload, from which MainViewModel tells whether the
    // pending-files page asked.
    bus_->send<QString>(rules_.page, BusTopics::MustLogin);
}

void ListPageViewModel::setIsLoading(bool value) {
    Mvvm::setAndNotify(isLoading_, value, this, &ListPageViewModel::IsLoadingChanged);
}

void ListPageViewModel::setRows(std::vector<std::shared_ptr<QObject>> rows) {
    // The rows get their commands before they become visible through rows_.
    for (const auto& row : rows)
        giveCancelCommand(*row);
    // The old rows outlive the notification, so a view still holding one is never left with
    // a dangling row while it rebinds.
    const auto previous = std::exchange(rows_, std::move(rows));
    notifyRowsChanged();
}

} // namespace Pelmo::ViewModels
