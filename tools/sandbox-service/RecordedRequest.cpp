/*
 * Looks up headers of a recorded request by scanning them in arrival order, ignoring the case of
 * names.
 */
#include "RecordedRequest.h"

#include <algorithm>
#include <cctype>

namespace Pelmo::Sandbox {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

} // namespace

std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name))
            return value;
    }
    return {};
}

// Tells a header sent with an empty value from one that is absent, which header() answers alike.
bool RecordedRequest::hasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return equalsIgnoringCase(h.first, name); });
}

} // namespace Pelmo::Sandbox
