/*
 * Reduces a file name sent by a peer to its last path component, refuses what cannot serve as a
 * name, and masks control characters in the rest.
 */
#include "ViewModels/ScanFileName.h"

#include <algorithm>
#include <cctype>

namespace Pelmo::ViewModels {

namespace {

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size())
        return false;
    // Case-insensitive file systems (the macOS default) would take ".DMTPFILE" for the suffix.
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

} // namespace

std::optional<std::string> ScanFileName::fromPeerName(std::string_view name) {
    if (name.find('\0') != std::string_view::npos)
        return std::nullopt;
    // Both separators count on every platform: `a/b\c.pdf` gives `c.pdf`, while a trailing
    // separator leaves an empty part, which is refused below.
    const std::size_t separator = name.find_last_of("/\\");
    std::string last(separator == std::string_view::npos ? name : name.substr(separator + 1));
    if (last.empty() || last == "." || last == ".." || last.size() > kMaxBytes ||
        endsWithIgnoringCase(last, kTemporarySuffix))
        return std::nullopt;
    for (char& c : last) {
        // Without the unsigned cast, UTF-8 bytes from 0x80 up could be negative and pass for
        // control characters. One byte replaces one byte, so the length checked above still holds.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            c = '_';
    }
    return last;
}

} // namespace Pelmo::ViewModels
