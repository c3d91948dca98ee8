#include "dmtp/plugins/PluginEventArgs.h"

#include <utility>

namespace pelmo::dmtp {

void PluginEventArgs::Arm(PluginInvokeLine line, std::shared_ptr<PluginSender> sender) {
    line_ = std::move(line);
    sender_ = std::move(sender);
    position_ = 0;
    chainEnded_ = false;
}

asio::awaitable<void> PluginEventArgs::InvokeNext() {
    if (chainEnded_ || Handled) {
        co_return;
    }
    // The local copy keeps the entry alive even if the arguments are re-armed meanwhile.
    const PluginInvokeLine line = line_;
    if (line && static_cast<std::size_t>(position_) < line->size()) {
        const PluginEntity& entity = (*line)[static_cast<std::size_t>(position_)];
        ++position_;
        co_await entity.Invoke(sender_, *this);
        co_return;
    }
    chainEnded_ = true;
}

} // namespace pelmo::dmtp
