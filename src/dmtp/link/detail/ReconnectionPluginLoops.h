/*
 * Polls a client's link and connects it again when a check finds it dead. OnLoadedConfig spawns
 * BeginReconnect, which resolves the client, keeps the plugin alive and runs RunPollingCycles
 * until disposal or cancellation. A cycle sleeps, awaits the check action and, on a dead verdict,
 * awaits the connect action, so a long connect delays the next check. The setters wrap settings
 * and plain callbacks into these two replaceable actions.
 */
#pragma once

// The members of ReconnectionPlugin that run on the loops; included by ReconnectionPlugin.h.

#include "dmtp/link/ReconnectionPlugin.h"

namespace pelmo::dmtp {

template <class TClient> ReconnectionPlugin<TClient>::ReconnectionPlugin() {
    // Captures the shared timing and not the plugin, so the stored action forms no ownership cycle
    // with its holder.
    actionForConnect_ = [timing = Timing](std::shared_ptr<TClient> client) {
        return ReconnectionConnectActions<TClient>::Default(timing, std::move(client));
    };
}

template <class TClient>
ReconnectionPlugin<TClient>& ReconnectionPlugin<TClient>::SetActionForCheck(ImmediateCheck check) {
    // This lambda returns an awaitable, so the call selects the CheckAction overload and does not
    // recurse.
    return SetActionForCheck([check = std::move(check)](std::shared_ptr<TClient> client, std::int32_t count) {
        return CheckAtOnce(check, std::move(client), count);
    });
}

template <class TClient>
asio::awaitable<LinkCheckResult> ReconnectionPlugin<TClient>::CheckAtOnce(ImmediateCheck check,
                                                                          std::shared_ptr<TClient> client,
                                                                          std::int32_t count) {
    // As a coroutine body, the check runs only when awaited, so what it throws surfaces inside the
    // polling cycle's try block.
    co_return check(std::move(client), count);
}

template <class TClient>
ReconnectionPlugin<TClient>& ReconnectionPlugin<TClient>::SetConnectAction(std::chrono::milliseconds sleep,
                                                                           FailCallback failCallback,
                                                                           SuccessCallback successCallback) {
    // The whole retry sequence runs within one polling cycle. It answers true even after giving
    // up, and without a fail callback it ends after one failed attempt.
    ActionForConnect([timing = Timing, sleep, failCallback = std::move(failCallback),
                      successCallback = std::move(successCallback)](std::shared_ptr<TClient> client) {
        return ReconnectionConnectActions<TClient>::WithCallbacks(timing, std::move(client), sleep,
                                                                  failCallback, successCallback);
    });
    return *this;
}

template <class TClient>
ReconnectionPlugin<TClient>&
ReconnectionPlugin<TClient>::SetConnectAction(std::int32_t tryCount, bool printLog, std::int32_t sleepTime,
                                              SuccessCallback successCallback) {
    // The token lets disposal end the endless wait chosen by a sleepTime of -1. With tryCount 3,
    // the default waits and a peer that refuses at once, the action takes about 3 * (1000 + 1000)
    // ms = 6 s and then answers true; a tryCount of 0 connects nothing.
    ActionForConnect([timing = Timing, disposal = cancellationBeginReconnectTaskTokenSource_.Token(),
                      tryCount, printLog, sleepTime,
                      successCallback = std::move(successCallback)](std::shared_ptr<TClient> client) {
        return ReconnectionConnectActions<TClient>::Counted(timing, disposal, std::move(client), tryCount,
                                                            printLog, sleepTime, successCallback);
    });
    return *this;
}

template <class TClient>
ReconnectionPlugin<TClient>& ReconnectionPlugin<TClient>::SetConnectAction(ImmediateConnect connect) {
    // The callback runs synchronously and occupies the executor's thread until it returns.
    ActionForConnect([connect = std::move(connect)](std::shared_ptr<TClient> client) {
        return ReconnectionConnectActions<TClient>::Immediate(connect, std::move(client));
    });
    return *this;
}

template <class TClient>
asio::awaitable<void> ReconnectionPlugin<TClient>::OnLoadedConfig(std::shared_ptr<IConfigObject> sender,
                                                                  ConfigEventArgs& e) {
    // Spawned detached, because awaiting the loop here would keep the event from reaching the next
    // plugin until polling ended.
    asio::co_spawn(Timing->Executor,
                   BeginReconnect(std::move(sender), cancellationBeginReconnectTaskTokenSource_.Token()),
                   asio::detached);
    co_await e.InvokeNext();
}

template <class TClient>
asio::awaitable<void> ReconnectionPlugin<TClient>::BeginReconnect(std::shared_ptr<PluginSender> sender,
                                                                  CancellationToken token) {
    // The loop owns its client: one whose first connect failed and that its builder
    // dropped is still examined and connected by later cycles, until disposal.
    auto client = std::dynamic_pointer_cast<TClient>(sender);
    if (!polling_.load() || !client) {
        co_return;
    }
    // Needs a plugin owned by a shared_ptr; the coroutine then keeps it alive while the loop uses
    // its members.
    auto self = this->shared_from_this();
    std::exception_ptr failure;
    try {
        ReconnectionLog::Debug(client->Logger(), ReconnectionLog::PollingBegin(Tick()));
        co_await RunPollingCycles(client, token);
    } catch (...) {
        failure = std::current_exception();
    }
    // Errors of a check or connect are handled inside the cycles; what arrives here, such as a
    // throwing Sleep, has ended polling. The normal exit writes its own end entry.
    if (failure) {
        ReconnectionLog::Error(client->Logger(), failure);
        ReconnectionLog::Debug(client->Logger(), SocketText(SocketResource::PollingEnd));
    }
}

template <class TClient>
asio::awaitable<void> ReconnectionPlugin<TClient>::RunPollingCycles(std::shared_ptr<TClient> client,
                                                                    CancellationToken token) {
    std::int32_t failCount = 0;
    while (!DisposedValue() && !token.IsCancellationRequested()) {
        // Sleeping first puts the first check one interval after the start. Tick is read anew, so
        // a changed interval applies from the next sleep.
        co_await Timing->Sleep(Tick());
        std::exception_ptr error;
        try {
            const auto check = ActionForCheck();
            const auto verdict = co_await check(client, failCount);
            // With DefaultCheck and a 3 s tick, traffic 1 s ago gives an inconclusive verdict and
            // neither branch runs; a failed ping on a quiet link leads to the connect.
            if (verdict.Conclusive && verdict.Alive) {
                failCount = 0;
            } else if (verdict.Conclusive) {
                // A copy taken under the lock, which is released before the await, so setting
                // another action never waits for a running connect.
                const auto connect = ActionForConnect();
                if (co_await connect(client)) {
                    failCount = 0;
                }
            }
        } catch (...) {
            // Ends only this cycle: the error is logged below and the next cycle checks again.
            error = std::current_exception();
        }
        if (error) {
            ReconnectionLog::Error(client->Logger(), error);
        }
    }
    ReconnectionLog::Debug(client->Logger(), SocketText(SocketResource::PollingWillEnd));
    ReconnectionLog::Debug(client->Logger(), SocketText(SocketResource::PollingEnd));
}

} // namespace pelmo::dmtp
