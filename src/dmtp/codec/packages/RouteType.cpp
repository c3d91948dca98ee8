#include "dmtp/codec/packages/RouteType.h"

namespace pelmo::dmtp {

// Each text is the member's own name in lower case.
const RouteType& RouteType::Ping() {
    static const RouteType value("ping");
    return value;
}

const RouteType& RouteType::CreateChannel() {
    static const RouteType value("createchannel");
    return value;
}

const RouteType& RouteType::Rpc() {
    static const RouteType value("rpc");
    return value;
}

const RouteType& RouteType::PullFile() {
    static const RouteType value("pullfile");
    return value;
}

const RouteType& RouteType::PushFile() {
    static const RouteType value("pushfile");
    return value;
}

} // namespace pelmo::dmtp
