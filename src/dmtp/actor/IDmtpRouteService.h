#pragma once

#include <asio/awaitable.hpp>

#include <memory>
#include <string>

namespace pelmo::dmtp {

class DmtpActor;

// Finds the actors of other connections, for routed messages. Registering one makes the
// connection's actor forward such messages.
class IDmtpRouteService {
public:
    virtual ~IDmtpRouteService() = default;
    virtual asio::awaitable<std::shared_ptr<DmtpActor>> FindDmtpActor(std::string targetId) = 0;
};

} // namespace pelmo::dmtp
