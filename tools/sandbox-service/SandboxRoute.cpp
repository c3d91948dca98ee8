/*
 * Keeps the table of the service's routes, with the method, path, checks and body members of each.
 * It is read both ways: from a path to its Route, and from a Route to the details a request is
 * checked against.
 */
#include "SandboxRoute.h"

#include <map>

namespace Pelmo::Sandbox {

namespace {

const std::map<Route, RouteInfo>& table() {
    // Built on the first call and kept until the program ends, so the references that routeInfo
    // returns stay valid. The order of the names in each member list is part of the contract:
    // request checking refuses a body that has the same members in another order. Routes with an
    // empty list are signed through headers instead.
    static const std::map<Route, RouteInfo> routes = {
        {Route::Login,
         {"POST",
          "/app-api/atenant/v2/client/login",
          false,
          true,
          {"timestamp", "loginName", "password", "computerName", "os", "ip", "sign"}}},
        {Route::LoginChoose,
         {"POST",
          "/app-api/atenant/v2/client/login-choose",
          false,
          true,
          {"timestamp", "loginName", "password", "computerName", "os", "ip", "company", "sign"}}},
        {Route::LoginScan,
         {"POST",
          "/app-api/atenant/v2/client/login/scan",
          false,
          true,
          {"timestamp", "code", "state", "os", "computerName", "ip", "sign"}}},
        {Route::LoginScanChoose,
         {"POST",
          "/app-api/atenant/v2/client/login/scan-choose",
          false,
          true,
          {"timestamp", "token", "state", "os", "computerName", "ip", "company", "sign"}}},
        {Route::Jobs, {"GET", "/app-api/atenant/client/jobs", true, false, {}}},
        {Route::JobsCancel,
         {"POST", "/app-api/atenant/client/jobs/cancel", true, true, {"timestamp", "id", "sign"}}},
        {Route::Devices, {"GET", "/app-api/atenant/client/devices", true, false, {}}},
        {Route::DevicesCancel,
         {"POST",
          "/app-api/atenant/client/devices/cancel",
          true,
          true,
          {"timestamp", "id", "computerName", "sign"}}},
    };
    return routes;
}

} // namespace

const RouteInfo& routeInfo(Route route) {
    // at throws std::out_of_range for a Route without an entry, so a new route needs its row in
    // the table.
    return table().at(route);
}

std::optional<Route> routeForPath(std::string_view path) {
    for (const auto& [route, info] : table()) {
        // The whole path must match, so "/login" doesn't catch "/login-choose", and a trailing
        // slash finds nothing. The method isn't looked at here; checkRequest compares it later.
        if (info.path == path)
            return route;
    }
    return std::nullopt;
}

} // namespace Pelmo::Sandbox
