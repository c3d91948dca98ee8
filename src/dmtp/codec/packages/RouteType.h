/*
 * Wraps a route's text in a value type that can be compared, printed and used as a key in
 * unordered containers. The named kinds are shared constants handed out by reference, but any
 * other text can be wrapped too, so the set of kinds is open.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

namespace pelmo::dmtp {

// The kind of a route request, carried as its text; equal texts (ordinal) are equal kinds.
class RouteType {
public:
    RouteType() = default;
    explicit RouteType(std::string value) : value_(std::move(value)) {}

    static const RouteType& Ping();
    static const RouteType& CreateChannel();
    static const RouteType& Rpc();
    static const RouteType& PullFile();
    static const RouteType& PushFile();

    const std::string& ToString() const { return value_; }

    friend bool operator==(const RouteType&, const RouteType&) = default;
    friend std::ostream& operator<<(std::ostream& out, const RouteType& type) { return out << type.value_; }

private:
    std::string value_;
};

} // namespace pelmo::dmtp

// Hashes the same text that operator== compares, so equal kinds get equal hashes, as unordered
// containers require.
template <> struct std::hash<pelmo::dmtp::RouteType> {
    std::size_t operator()(const pelmo::dmtp::RouteType& type) const noexcept {
        return std::hash<std::string>{}(type.ToString());
    }
};
