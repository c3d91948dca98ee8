#pragma once

#include "dmtp/async/Cancellation.h"
#include "dmtp/codec/texts/Resources.h"
#include "dmtp/link/LinkCheckResult.h"
#include "dmtp/link/ReconnectionLog.h"
#include "dmtp/link/ReconnectionTiming.h"
#include "dmtp/plugins/EventArgs.h"
#include "dmtp/plugins/PluginBase.h"
#include "dmtp/plugins/PluginInterfaces.h"

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace pelmo::dmtp {

// Brings a client back when its link is lost, through a replaceable connect action:
// polling (from the client's set-up on, every interval a check decides, and a dead link is
// connected again) and, in derived plugins, reconnecting after a close. TClient offers
// ConnectAsync(timeout), Online(), Logger(), GetLastActiveTime() and GetDmtpActor().
// Create it with std::make_shared: the loops hold the plugin.
template <class TClient>
class ReconnectionPlugin : public PluginBase,
                           public ILoadedConfigPlugin,
                           public std::enable_shared_from_this<ReconnectionPlugin<TClient>> {
public:
    // True: connected, or gave up; false: not connected, the caller may try again.
    using ConnectAction = std::function<asio::awaitable<bool>(std::shared_ptr<TClient>)>;
    using CheckAction =
        std::function<asio::awaitable<LinkCheckResult>(std::shared_ptr<TClient>, std::int32_t)>;
    using ImmediateCheck = std::function<LinkCheckResult(std::shared_ptr<TClient>, std::int32_t)>;
    // The client, the attempt number and the error; answers whether to try again.
    using FailCallback = std::function<bool(std::shared_ptr<TClient>, std::int32_t, std::exception_ptr)>;
    using SuccessCallback = std::function<void(std::shared_ptr<TClient>)>;
    using ImmediateConnect = std::function<bool(std::shared_ptr<TClient>)>;

    ReconnectionPlugin();

    ConnectAction ActionForConnect() const {
        std::lock_guard guard(actionsLock_);
        return actionForConnect_;
    }
    void ActionForConnect(ConnectAction action) {
        std::lock_guard guard(actionsLock_);
        actionForConnect_ = std::move(action);
    }
    virtual CheckAction ActionForCheck() const = 0;
    virtual void ActionForCheck(CheckAction action) = 0;

    // Only a call before the client's set-up turns polling on.
    ReconnectionPlugin& UsePolling(std::chrono::milliseconds interval) {
        tick_.store(interval);
        polling_.store(true);
        return *this;
    }
    std::chrono::milliseconds Tick() const { return tick_.load(); }
    bool Polling() const { return polling_.load(); }

    ReconnectionPlugin& SetActionForCheck(CheckAction check) {
        ActionForCheck(std::move(check));
        return *this;
    }
    ReconnectionPlugin& SetActionForCheck(ImmediateCheck check);

    // Each attempt: online already, done; else wait Timing->AttemptDelay and connect. After
    // a failure wait `sleep`; without a fail callback give up, otherwise ask it (with the
    // attempt number, from 1) whether to try again.
    ReconnectionPlugin& SetConnectAction(std::chrono::milliseconds sleep, FailCallback failCallback = nullptr,
                                         SuccessCallback successCallback = nullptr);
    // At most `tryCount` attempts (negative: no limit); after each failure the error is
    // logged when `printLog` is set, then `sleepTime` ms pass (-1: for ever).
    ReconnectionPlugin& SetConnectAction(std::int32_t tryCount, bool printLog = false,
                                         std::int32_t sleepTime = 1000,
                                         SuccessCallback successCallback = nullptr);
    ReconnectionPlugin& SetConnectAction(ImmediateConnect connect);

    asio::awaitable<void> OnLoadedConfig(std::shared_ptr<IConfigObject> sender, ConfigEventArgs& e) final;
    asio::awaitable<void> BeginReconnect(std::shared_ptr<PluginSender> sender, CancellationToken token);

    // Shared with the connect actions, which may outlive a call on the plugin.
    const std::shared_ptr<ReconnectionTiming> Timing = std::make_shared<ReconnectionTiming>();

protected:
    void OnDisposing() noexcept override { cancellationBeginReconnectTaskTokenSource_.Cancel(); }

private:
    static asio::awaitable<LinkCheckResult> CheckAtOnce(ImmediateCheck check, std::shared_ptr<TClient> client,
                                                        std::int32_t count);
    asio::awaitable<void> RunPollingCycles(std::shared_ptr<TClient> client, CancellationToken token);

    CancellationSource cancellationBeginReconnectTaskTokenSource_;
    std::atomic<bool> polling_{false};
    std::atomic<std::chrono::milliseconds> tick_{std::chrono::seconds(1)};
    mutable std::mutex actionsLock_;
    ConnectAction actionForConnect_;
};

} // namespace pelmo::dmtp

#include "dmtp/link/detail/ReconnectionConnectActions.h"
#include "dmtp/link/detail/ReconnectionPluginLoops.h"
