#pragma once

#include "dmtp/plugins/ConfigEventArgs.h"
#include "dmtp/plugins/IConfigObject.h"
#include "dmtp/plugins/IPlugin.h"

#include <asio/awaitable.hpp>

#include <memory>

namespace pelmo::dmtp {

// Raised once when the client has loaded its configuration.
class ILoadedConfigPlugin : public virtual IPlugin {
public:
    virtual asio::awaitable<void> OnLoadedConfig(std::shared_ptr<IConfigObject> sender,
                                                 ConfigEventArgs& e) = 0;
};

} // namespace pelmo::dmtp
