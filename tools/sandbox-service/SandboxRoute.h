#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace Pelmo::Sandbox {

// The routes of the service that the client calls.
enum class Route { Login, LoginChoose, LoginScan, LoginScanChoose, Jobs, JobsCancel, Devices, DevicesCancel };

inline constexpr std::array<Route, 8> AllRoutes = {
    Route::Login, Route::LoginChoose, Route::LoginScan, Route::LoginScanChoose,
    Route::Jobs,  Route::JobsCancel,  Route::Devices,   Route::DevicesCancel};

struct RouteInfo {
    std::string_view method;
    std::string_view path;
    bool needsBearer;                          // the list and cancel routes
    bool signedInBody;                         // else in X-Request-Sign / X-Request-Timestamp
    std::vector<std::string_view> bodyMembers; // in the order the service requires
};

const RouteInfo& routeInfo(Route route);
std::optional<Route> routeForPath(std::string_view path);

} // namespace Pelmo::Sandbox
