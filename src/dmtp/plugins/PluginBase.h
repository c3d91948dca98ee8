#pragma once

#include "dmtp/plugins/IPlugin.h"

#include <atomic>
#include <memory>

namespace pelmo::dmtp {

// Base of plugin objects: remembers the manager that registered it and disposes once.
// The manager is held weakly because the manager owns its plugins.
class PluginBase : public virtual IPlugin {
public:
    PluginBase() = default;
    PluginBase(const PluginBase&) = delete;
    PluginBase& operator=(const PluginBase&) = delete;
    ~PluginBase() override = default;

    void Loaded(PluginManager& manager) final;
    void Dispose() noexcept final;

    // Null when the manager was not owned by a shared_ptr or is gone.
    std::shared_ptr<PluginManager> GetPluginManager() const { return pluginManager_.lock(); }
    bool DisposedValue() const { return disposed_.load(); }

protected:
    // Hooks for derived plugins; both run at most once.
    virtual void OnLoaded(PluginManager& /*manager*/) {}
    virtual void OnDisposing() noexcept {}

private:
    std::weak_ptr<PluginManager> pluginManager_;
    std::atomic<bool> disposed_{false};
};

} // namespace pelmo::dmtp
