#pragma once

#include "dmtp/plugins/IPlugin.h"
#include "dmtp/plugins/PluginSender.h"

#include <asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace pelmo::dmtp {

class PluginEventArgs;

// Calls one chain entry with the raise's sender and arguments. The invoker converts both
// to the types of its handler and fails with PluginCastError on a mismatch.
using PluginInvoker =
    std::function<asio::awaitable<void>(std::shared_ptr<PluginSender> sender, PluginEventArgs& e)>;

// One entry of a chain: a plugin object with the event method of the chain's interface
// (Plugin set), or a delegate (Plugin null). The invoker is prepared once, at registration.
struct PluginEntity {
    std::shared_ptr<IPlugin> Plugin;
    PluginInvoker Invoke;
};

// The entries of one key in registration order. A list handed out is never changed: an
// addition builds a new list, so a raise keeps the chain it started with.
using PluginInvokeLine = std::shared_ptr<const std::vector<PluginEntity>>;

} // namespace pelmo::dmtp
