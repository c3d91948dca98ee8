#pragma once

#include "dmtp/plugins/PluginEntity.h"
#include "dmtp/plugins/PluginSender.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>

namespace pelmo::dmtp {

// The arguments of one raise, shared by every entry of the chain. Entries pass the event
// on with InvokeNext; setting Handled ends the chain and is the answer of the raise.
class PluginEventArgs {
public:
    PluginEventArgs() = default;
    PluginEventArgs(const PluginEventArgs&) = delete;
    PluginEventArgs& operator=(const PluginEventArgs&) = delete;
    virtual ~PluginEventArgs() = default;

    bool Handled = false;

    // True until a raise arms the arguments, and again once the chain ran out of entries.
    bool ChainEnded() const { return chainEnded_; }
    // Index of the next entry to invoke.
    std::int32_t Position() const { return position_; }
    const std::shared_ptr<PluginSender>& Sender() const { return sender_; }

    // Runs the next entry and completes when it (and so every later entry it passed the
    // event on to) has completed. Does nothing once the chain has ended or is handled.
    // Errors of the entries pass through unchanged.
    asio::awaitable<void> InvokeNext();

private:
    friend class PluginManager;
    void Arm(PluginInvokeLine line, std::shared_ptr<PluginSender> sender);

    PluginInvokeLine line_;
    std::shared_ptr<PluginSender> sender_;
    std::int32_t position_ = 0;
    bool chainEnded_ = true;
};

} // namespace pelmo::dmtp
