/*
 * Checks an incoming request against the RouteInfo of its route and returns the reason of the
 * first check that fails. The method and default headers come first, then the bearer token where
 * the route needs one, and the signature last. A route signed in its body takes timestamp and sign
 * from the JSON members, the others from two X-Request headers; both ways end in checkSignature.
 */
#include "RequestCheck.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace Pelmo::Sandbox {

namespace {

bool isTenDigits(const std::string& text) {
    return text.size() == 10 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::optional<std::string> checkSignature(const std::string& timestamp, const std::string& sign,
                                          const SigningKeys& keys) {
    // The form is checked before the hash, so a timestamp in milliseconds (13 digits) is reported
    // as such and not as a bad sign.
    if (!isTenDigits(timestamp))
        return "timestamp is not 10 digits";
    // The hash covers client id, timestamp and secret joined without separators. The comparison is
    // exact, so the same digest in upper-case hex is refused.
    if (sign != sha256Hex(keys.clientId + timestamp + keys.secret))
        return "bad sign";
    return std::nullopt;
}

std::optional<std::string> checkBody(const RouteInfo& info, const std::string& text, const SigningKeys& keys,
                                     nlohmann::ordered_json& body) {
    // With exceptions turned off, malformed text gives a discarded value instead of throwing.
    body = nlohmann::ordered_json::parse(text, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return "body is not a JSON object";
    std::vector<std::string_view> members;
    for (const auto& item : body.items())
        members.push_back(item.key());
    // The vectors compare element by element, so a missing, extra or swapped member fails alike.
    // This relies on ordered_json keeping the order of the text; plain json would sort the names.
    if (members != info.bodyMembers)
        return "body members are not in the required order";
    // Reading with [] would add a null member if the name were absent; the comparison above has
    // already made sure both are there.
    const auto& timestamp = body["timestamp"];
    const auto& sign = body["sign"];
    if (!timestamp.is_string() || !sign.is_string())
        return "timestamp and sign must be texts";
    // Only the cancel routes have an id. 42 passes, while "42" and 42.0 are refused.
    if (body.contains("id") && !body["id"].is_number_integer())
        return "id is not an integer";
    return checkSignature(timestamp.get<std::string>(), sign.get<std::string>(), keys);
}

} // namespace

std::string sha256Hex(const std::string& text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0x4F becomes "4f". The 32 bytes of SHA-256 give 64 characters.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0x0F];
    }
    return out;
}

std::optional<std::string> checkRequest(Route route, const httplib::Request& request, const SigningKeys& keys,
                                        const std::function<bool(const std::string&)>& isValidToken,
                                        nlohmann::ordered_json& body) {
    const RouteInfo& info = routeInfo(route);
    if (request.method != info.method)
        return "wrong method";
    if (request.get_header_value("User-Agent") != "pelmo/1.0")
        return "wrong User-Agent";
    if (request.get_header_value("Accept") != "application/json")
        return "wrong Accept";
    if (info.needsBearer) {
        const std::string authorization = request.get_header_value("Authorization");
        const std::string prefix = "Bearer ";
        // rfind at position 0 matches only a leading prefix, so "Bearer tok-1" hands "tok-1" to
        // the callback. Without the prefix, the callback is not called.
        if (authorization.rfind(prefix, 0) != 0 || !isValidToken(authorization.substr(prefix.size())))
            return "bad token";
    }
    if (info.signedInBody) {
        if (request.get_header_value("Content-Type") != "application/json; charset=utf-8")
            return "wrong Content-Type";
        return checkBody(info, request.body, keys, body);
    }
    if (!request.body.empty())
        return "a list request carries no body";
    return checkSignature(request.get_header_value("X-Request-Timestamp"),
                          request.get_header_value("X-Request-Sign"), keys);
}

} // namespace Pelmo::Sandbox
