#include "PrinterLinks/ScanFileName.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace Pelmo::PrinterLinks {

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

// The bidirectional controls in UTF-8: U+061C, U+200E, U+200F, U+202A to U+202E and U+2066
// to U+2069. They reorder what a file list shows, so "invoice<U+202E>fdp.exe" reads as
// "invoiceexe.pdf".
constexpr std::array<std::string_view, 12> kBidiControls{
    "\xD8\x9C",     "\xE2\x80\x8E", "\xE2\x80\x8F", "\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC",
    "\xE2\x80\xAD", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9"};

// The length of the bidirectional control at `at`, or 0.
std::size_t bidiControlAt(std::string_view text, std::size_t at) {
    for (std::string_view control : kBidiControls) {
        if (text.substr(at, control.size()) == control)
            return control.size();
    }
    return 0;
}

// The C1 controls U+0080 to U+009F, in UTF-8 "\xC2\x80" to "\xC2\x9F".
bool c1ControlAt(std::string_view text, std::size_t at) {
    return at + 1 < text.size() && static_cast<unsigned char>(text[at]) == 0xC2 &&
           static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
           static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

// Control characters, bidirectional ones included, each become one "_".
std::string withoutControls(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (c1ControlAt(text, at)) {
            clean += '_';
            at += 2;
            continue;
        }
        if (const std::size_t length = bidiControlAt(text, at)) {
            clean += '_';
            at += length;
            continue;
        }
        const auto byte = static_cast<unsigned char>(text[at]);
        clean += byte < 0x20 || byte == 0x7f ? '_' : text[at];
        ++at;
    }
    return clean;
}

} // namespace

std::optional<std::string> ScanFileName::fromPeerName(std::string_view name) {
    if (name.find('\0') != std::string_view::npos)
        return std::nullopt;
    const std::size_t separator = name.find_last_of("/\\");
    std::string last(separator == std::string_view::npos ? name : name.substr(separator + 1));
    if (last.empty() || last == "." || last == ".." || last.size() > kMaxBytes ||
        endsWithIgnoringCase(last, kTemporarySuffix))
        return std::nullopt;
    return withoutControls(last);
}

} // namespace Pelmo::PrinterLinks
