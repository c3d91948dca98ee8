#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace Pelmo::Sandbox {

// One request as it arrived, for assertions: headers in arrival order, the raw body.
struct RecordedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::system_clock::time_point arrival;
    std::chrono::steady_clock::time_point arrivalSteady;
    std::string rejection; // empty when the request passed every check
    int status = 0;        // the HTTP status answered (0 while hanging or closed)

    // The first value of a header, matched without regard to case; empty when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
};

} // namespace Pelmo::Sandbox
