#pragma once

#include "dmtp/plugins/PluginCastError.h"
#include "dmtp/plugins/PluginEventArgs.h"
#include "dmtp/plugins/PluginSender.h"

#include <memory>
#include <typeinfo>

namespace pelmo::dmtp {

// Conversions done by chain entries at each invocation. A null sender stays null: only a
// sender of the wrong type is an error.
template <class TSender>
std::shared_ptr<TSender> CastPluginSender(const std::shared_ptr<PluginSender>& sender) {
    if (!sender) {
        return nullptr;
    }
    auto typed = std::dynamic_pointer_cast<TSender>(sender);
    if (!typed) {
        throw PluginCastError(typeid(*sender), typeid(TSender));
    }
    return typed;
}

template <class TArgs> TArgs& CastPluginArgs(PluginEventArgs& e) {
    auto* typed = dynamic_cast<TArgs*>(&e);
    if (!typed) {
        throw PluginCastError(typeid(e), typeid(TArgs));
    }
    return *typed;
}

} // namespace pelmo::dmtp
