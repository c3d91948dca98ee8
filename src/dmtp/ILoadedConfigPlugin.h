#pragma once

#include "dmtp/ConfigEventArgs.h"
#include "dmtp/IConfigObject.h"
#include "dmtp/IPlugin.h"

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
