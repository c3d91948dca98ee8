#pragma once

namespace pelmo::dmtp {

// Raisers of plugin events hand themselves to the chain through this root, so that an
// entry can convert the sender to the type its handler expects (the connection, its
// configuration owner, or an application plugin raising its own event). Senders that
// are reachable through several bases derive from it virtually.
class PluginSender {
public:
    virtual ~PluginSender() = default;

protected:
    PluginSender() = default;
    PluginSender(const PluginSender&) = default;
    PluginSender& operator=(const PluginSender&) = default;
};

} // namespace pelmo::dmtp
