#pragma once

namespace pelmo::dmtp {

class PluginManager;

// The root of every plugin interface. The manager calls Loaded once when it registers the
// object, and Dispose when the manager itself is disposed; loops that plugins start end
// on that call.
class IPlugin {
public:
    virtual ~IPlugin() = default;

    virtual void Loaded(PluginManager& manager) = 0;
    virtual void Dispose() noexcept = 0;

protected:
    IPlugin() = default;
    IPlugin(const IPlugin&) = default;
    IPlugin& operator=(const IPlugin&) = default;
};

} // namespace pelmo::dmtp
