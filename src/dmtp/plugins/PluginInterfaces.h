#pragma once

#include "dmtp/plugins/IPlugin.h"
#include "dmtp/plugins/PluginEntity.h"

#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

namespace pelmo::dmtp {

// The fixed list of plugin interfaces. For a plugin object, the interfaces it implements,
// in the list's order, each with the invoker of its event method.
std::vector<std::pair<std::type_index, PluginInvoker>>
FindPluginInterfaces(const std::shared_ptr<IPlugin>& plugin);

} // namespace pelmo::dmtp
