#pragma once

#include "dmtp/actor/DmtpActor.h"
#include "dmtp/link/ReconnectionPlugin.h"
#include "dmtp/plugins/EventArgs.h"
#include "dmtp/plugins/PluginInterfaces.h"

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

namespace pelmo::dmtp {

// The reconnection of a DMTP client: besides polling, a close that was not asked for
// locally starts a loop that connects again until it succeeds; the default check looks at
// the last traffic and pings.
template <class TClient>
class DmtpReconnectionPlugin : public ReconnectionPlugin<TClient>, public IDmtpClosedPlugin {
public:
    using typename ReconnectionPlugin<TClient>::CheckAction;

    // OnActionForCheck until another check is set; bound to the plugin when asked for.
    CheckAction ActionForCheck() const override {
        {
            std::lock_guard guard(checkLock_);
            if (actionForCheck_) {
                return actionForCheck_;
            }
        }
        return [weak = this->weak_from_this()](std::shared_ptr<TClient> client, std::int32_t count) {
            return DefaultCheck(weak.lock(), std::move(client), count);
        };
    }
    void ActionForCheck(CheckAction action) override {
        std::lock_guard guard(checkLock_);
        actionForCheck_ = std::move(action);
    }

    asio::awaitable<void> OnDmtpClosed(std::shared_ptr<IDmtpActorObject> sender, ClosedEventArgs& e) override;

    // Dead when offline; no verdict while the last traffic is younger than the polling
    // interval; otherwise what a ping answers.
    asio::awaitable<LinkCheckResult> OnActionForCheck(std::shared_ptr<TClient> client, std::int32_t count);

private:
    using Base = ReconnectionPlugin<TClient>;

    static asio::awaitable<LinkCheckResult> DefaultCheck(std::shared_ptr<const Base> plugin,
                                                         std::shared_ptr<TClient> client, std::int32_t count);
    static asio::awaitable<void> ReconnectAfterClose(std::shared_ptr<Base> plugin,
                                                     std::weak_ptr<TClient> client);

    mutable std::mutex checkLock_;
    CheckAction actionForCheck_;
};

} // namespace pelmo::dmtp

#include "dmtp/link/detail/DmtpReconnectionPluginLoops.h"
