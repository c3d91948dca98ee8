#pragma once

// The members of DmtpReconnectionPlugin that run on the loops; included by
// DmtpReconnectionPlugin.h.

#include "dmtp/link/DmtpReconnectionPlugin.h"

namespace pelmo::dmtp {

template <class TClient>
asio::awaitable<void> DmtpReconnectionPlugin<TClient>::OnDmtpClosed(std::shared_ptr<IDmtpActorObject> sender,
                                                                    ClosedEventArgs& e) {
    co_await e.InvokeNext();
    auto client = std::dynamic_pointer_cast<TClient>(sender);
    // A close asked for locally is not undone.
    if (!client || e.Manual) {
        co_return;
    }
    asio::co_spawn(this->Timing->Executor, ReconnectAfterClose(this->shared_from_this(), client),
                   asio::detached);
}

template <class TClient>
asio::awaitable<LinkCheckResult>
DmtpReconnectionPlugin<TClient>::OnActionForCheck(std::shared_ptr<TClient> client, std::int32_t count) {
    return DefaultCheck(this->shared_from_this(), std::move(client), count);
}

template <class TClient>
asio::awaitable<LinkCheckResult>
DmtpReconnectionPlugin<TClient>::DefaultCheck(std::shared_ptr<const Base> plugin,
                                              std::shared_ptr<TClient> client, std::int32_t /*count*/) {
    if (!plugin) {
        throw ObjectDisposed("DmtpReconnectionPlugin", nullptr);
    }
    if (!client->Online()) {
        co_return LinkCheckResult{true, false};
    }
    if (plugin->Timing->UtcNow() - client->GetLastActiveTime() < plugin->Tick()) {
        co_return LinkCheckResult{false, false};
    }
    const auto actor = client->GetDmtpActor();
    if (!actor) {
        co_return LinkCheckResult{true, false};
    }
    const bool alive = co_await actor->PingAsync(plugin->Timing->PingTimeout);
    co_return LinkCheckResult{true, alive};
}

template <class TClient>
asio::awaitable<void> DmtpReconnectionPlugin<TClient>::ReconnectAfterClose(std::shared_ptr<Base> plugin,
                                                                           std::weak_ptr<TClient> client) {
    // The client is held only during an attempt: a client that its owner dropped is not
    // brought back by this loop. Failed attempts are spaced out, doubling up to a limit, so
    // that a peer refusing at once is not hammered.
    try {
        auto pause = plugin->Timing->FirstRetryPause;
        while (!plugin->DisposedValue()) {
            bool connected = false;
            if (auto target = client.lock()) {
                const auto connect = plugin->ActionForConnect();
                connected = co_await connect(std::move(target));
            } else {
                co_return;
            }
            if (connected) {
                co_return;
            }
            co_await plugin->Timing->Sleep(pause);
            pause = std::min(pause * 2, plugin->Timing->RetryPauseLimit);
        }
    } catch (...) {
        // An error of the connect action ends this loop; the polling loop, if any, goes on.
    }
}

} // namespace pelmo::dmtp
