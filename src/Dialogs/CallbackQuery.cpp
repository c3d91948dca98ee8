/*
 * Turns the query of a callback address into decoded name and value pairs and looks values up by
 * name. The raw text is cut at its separators first and each piece is decoded afterwards, so an
 * escaped "&" or "=" (%26, %3D) stays inside its name or value. The pairs own their strings, so a
 * result may outlive the text it was read from.
 */
#include "Dialogs/CallbackQuery.h"

#include "Common/Utf8Decode.h"

namespace Pelmo::Dialogs {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// U+FFFD, for example, takes the three-byte branch and becomes EF BF BD: 0xE0 | 0xF, 0x80 | 0x3F,
// 0x80 | 0x3D.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Percent escapes can produce any byte sequence, so the bytes are checked as UTF-8 only
// after all escapes are undone.
std::string unescape(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    // One pass only: "%2541" gives "%41", because a decoded "%" is not looked at again. A cut-off
    // "%4" at the end is copied unchanged.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return bytes;
}

} // namespace

std::string CallbackQuery::decodeComponent(std::string_view text) {
    const std::string bytes = unescape(text);
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        // The loop has no step of its own; decodeOne moves i past what it read.
        const char32_t c = pelmo::utf8::decodeOne(bytes, i);
        appendUtf8(out, c == pelmo::utf8::kInvalid ? char32_t(0xFFFD) : c);
    }
    return out;
}

std::optional<CallbackQuery> CallbackQuery::parse(std::string_view query) {
    if (query.size() > kMaxBytes)
        return std::nullopt;
    CallbackQuery result;
    std::size_t start = 0;
    // start may equal the size, after a trailing "&" or for an empty query; that last member is
    // empty and is skipped.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos)
            end = query.size();
        const std::string_view member = query.substr(start, end - start);
        const std::size_t equals = member.find('=');
        if (equals == std::string_view::npos) {
            if (!member.empty())
                result.members_.push_back({std::nullopt, decodeComponent(member)});
        } else {
            result.members_.push_back(
                {decodeComponent(member.substr(0, equals)), decodeComponent(member.substr(equals + 1))});
        }
        start = end + 1;
    }
    return result;
}

std::optional<std::string> CallbackQuery::value(std::string_view name) const {
    // Stays unset until a name matches, so "code=" gives an empty string while a missing code
    // gives nothing.
    std::optional<std::string> joined;
    for (const Member& member : members_) {
        if (!member.name || *member.name != name)
            continue;
        if (joined)
            *joined += ',';
        else
            joined.emplace();
        *joined += member.value;
    }
    return joined;
}

} // namespace Pelmo::Dialogs
