/*
 * Turns the text of a remote address into scheme, authority, host and port, all within the
 * constructor. The text is completed with a scheme first and then cut from left to right, so each
 * step relies on the checks before it. Any part that does not fit throws ArgumentError, and no
 * half-read address reaches a caller. The helpers hold no state; they recognise a scheme, read a
 * whole number and supply a port where none is written.
 */
#include "dmtp/tcp/IPHost.h"

#include "dmtp/codec/texts/DmtpErrors.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace pelmo::dmtp {

namespace {

bool IsWordByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) != 0 || c == '_' || byte >= 0x80;
}

// The address pattern ends in an optional anchor, so all it asks is: letters, "://" and
// a word character.
bool HasScheme(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])) != 0) {
        ++i;
    }
    return i > 0 && text.substr(i, 3) == "://" && i + 3 < text.size() && IsWordByte(text[i + 3]);
}

std::optional<long long> ReadNumber(std::string_view text) {
    long long value = 0;
    const auto* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    // The whole text must be a number: "80a" stops early and "" has no digits, so both give
    // nothing. A minus sign is accepted here, which leaves "-1" to the caller's range check.
    if (text.empty() || error != std::errc() || last != end) {
        return std::nullopt;
    }
    return value;
}

int DefaultPort(std::string scheme) {
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme == "http" || scheme == "ws") {
        return 80;
    }
    if (scheme == "https" || scheme == "wss") {
        return 443;
    }
    if (scheme == "tcp") {
        return 8080;
    }
    if (scheme == "ftp") {
        return 21;
    }
    return -1;
}

} // namespace

IPHost::IPHost(std::string_view text) {
    text_ = HasScheme(text) ? std::string(text) : "tcp://" + std::string(text);
    const auto invalid = [&] {
        return ArgumentError("Invalid URI: '" + text_ + "' is not an absolute address.");
    };

    const auto schemeEnd = text_.find("://");
    if (schemeEnd == std::string::npos || schemeEnd == 0) {
        throw invalid();
    }
    scheme_ = text_.substr(0, schemeEnd);
    if (!std::all_of(scheme_.begin(), scheme_.end(), [](unsigned char c) { return std::isalpha(c) != 0; })) {
        throw invalid();
    }
    const auto rest = std::string_view(text_).substr(schemeEnd + 3);
    authority_ = std::string(rest.substr(0, rest.find_first_of("/?#")));
    if (authority_.empty() || authority_.find_first_of(" \t\r\n@") != std::string::npos) {
        throw invalid();
    }

    std::string_view hostPart = authority_;
    std::optional<long long> ownPort;
    if (hostPart.front() == '[') {
        const auto close = hostPart.find(']');
        if (close == std::string_view::npos) {
            throw invalid();
        }
        // The brackets keep the colons of an IPv6 address apart from the port's: "[::1]:90" gives
        // host "::1" and port 90.
        host_ = std::string(hostPart.substr(1, close - 1));
        const auto after = hostPart.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':' || !(ownPort = ReadNumber(after.substr(1)))) {
                throw invalid();
            }
        }
    } else {
        const auto colon = hostPart.rfind(':');
        host_ = std::string(hostPart.substr(0, colon));
        if (colon != std::string_view::npos && !(ownPort = ReadNumber(hostPart.substr(colon + 1)))) {
            throw invalid();
        }
    }
    if (host_.empty() || (ownPort && (*ownPort < 0 || *ownPort > 65535))) {
        throw invalid();
    }

    // The port as written: after the last colon of the whole text, up to the first slash.
    const auto lastColon = text_.rfind(':');
    const auto written = std::string_view(text_).substr(lastColon + 1);
    if (ReadNumber(written.substr(0, written.find('/'))) == 0) {
        port_ = 0;
    } else {
        port_ = ownPort ? static_cast<int>(*ownPort) : DefaultPort(scheme_);
    }
}

} // namespace pelmo::dmtp
