/*
 * Keeps the chains of entries, raises events through them and ends the registered plugins.
 * Registration replaces a chain's list under mutex_; a raise takes the current list under the same
 * lock and then runs it unlocked. RaiseAsync starts only the first entry, and each later one runs
 * when an earlier entry calls InvokeNext.
 */
#include "dmtp/plugins/PluginManager.h"

#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/plugins/PluginInterfaces.h"

namespace pelmo::dmtp {

void PluginManager::Add(std::shared_ptr<IPlugin> plugin) {
    if (!plugin) {
        throw ArgumentNull::ForParameter("plugin");
    }
    {
        // Checking and registering under one lock means that Dispose either finds this plugin in
        // plugins_ or has already made the call throw.
        std::lock_guard lock(mutex_);
        ThrowIfDisposedLocked();
        for (auto& [key, invoker] : FindPluginInterfaces(plugin)) {
            AppendLocked(key, PluginEntity{plugin, std::move(invoker)});
        }
        // A plugin without a listed interface is kept too, so that it still gets its Dispose.
        plugins_.push_back(plugin);
    }
    // Outside the lock: a plugin may register further plugins while it is loaded.
    plugin->Loaded(*this);
}

void PluginManager::AddInvoker(std::type_index key, PluginInvoker invoker) {
    std::lock_guard lock(mutex_);
    ThrowIfDisposedLocked();
    AppendLocked(key, PluginEntity{nullptr, std::move(invoker)});
}

// The caller must hold mutex_.
void PluginManager::AppendLocked(std::type_index key, PluginEntity entity) {
    auto& line = lines_[key];
    // Copying protects running raises: one that took a list of two entries keeps those two while
    // the map receives a new list of three.
    auto next = line ? std::make_shared<std::vector<PluginEntity>>(*line)
                     : std::make_shared<std::vector<PluginEntity>>();
    next->push_back(std::move(entity));
    line = std::move(next);
}

void PluginManager::ThrowIfDisposedLocked() const {
    if (disposed_.load()) {
        throw ObjectDisposed("PluginManager", this);
    }
}

PluginInvokeLine PluginManager::GetInvokeLine(std::type_index key) const {
    std::lock_guard lock(mutex_);
    const auto found = lines_.find(key);
    return found == lines_.end() ? nullptr : found->second;
}

asio::awaitable<bool> PluginManager::RaiseAsync(std::type_index key, std::shared_ptr<PluginSender> sender,
                                                PluginEventArgs& e) {
    if (!Enable()) {
        co_return false;
    }
    if (e.Handled) {
        co_return true;
    }
    auto line = GetInvokeLine(key);
    if (!line) {
        co_return false;
    }
    // Arming resets the position to 0, so arguments that were not handled can be raised again.
    e.Arm(std::move(line), std::move(sender));
    co_await e.InvokeNext();
    co_return e.Handled;
}

void PluginManager::Dispose() noexcept {
    std::vector<std::shared_ptr<IPlugin>> plugins;
    {
        std::lock_guard lock(mutex_);
        if (disposed_.exchange(true)) {
            return;
        }
        // The local vector keeps the plugins alive once the lock is released.
        plugins.swap(plugins_);
        // Raises already under way hold their own list and finish on it.
        lines_.clear();
    }
    // Outside the lock, so that a plugin's disposal may still look at the manager.
    for (const auto& plugin : plugins) {
        plugin->Dispose();
    }
}

} // namespace pelmo::dmtp
