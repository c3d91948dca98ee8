/*
 * Wraps the manager's Loaded and Dispose calls around the hooks of derived plugins.
 */
#include "dmtp/plugins/PluginBase.h"

#include "dmtp/plugins/PluginManager.h"

namespace pelmo::dmtp {

void PluginBase::Loaded(PluginManager& manager) {
    // Stored first, so that OnLoaded can already call GetPluginManager.
    pluginManager_ = manager.weak_from_this();
    OnLoaded(manager);
}

void PluginBase::Dispose() noexcept {
    // The exchange lets just one of several concurrent callers reach OnDisposing.
    if (disposed_.exchange(true)) {
        return;
    }
    OnDisposing();
}

} // namespace pelmo::dmtp
