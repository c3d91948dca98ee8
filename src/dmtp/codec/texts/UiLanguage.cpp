/*
 * Keeps the message language in one atomic and derives it from a locale name, which is first
 * brought to one spelling.
 */
#include "dmtp/codec/texts/UiLanguage.h"

#include <atomic>
#include <string>

namespace pelmo::dmtp {

namespace {

// Relaxed order is enough, as no other data is published through this value.
std::atomic<UiLanguage> g_language{UiLanguage::English};

std::string Normalised(std::string_view locale) {
    std::string out;
    for (char c : locale) {
        if (c == '.' || c == '@') {
            break; // encoding or modifier, as in "zh_CN.UTF-8"
        }
        // Lowers ASCII letters only; "zh_CN.UTF-8" comes out as "zh-cn".
        out += c == '_' ? '-' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
}

} // namespace

void SetUiCulture(std::string_view locale) {
    const auto name = Normalised(locale);
    SetUiLanguage(name == "zh-cn" || name == "zh-hans-cn" ? UiLanguage::Chinese : UiLanguage::English);
}

void SetUiLanguage(UiLanguage language) {
    g_language.store(language, std::memory_order_relaxed);
}

UiLanguage CurrentUiLanguage() {
    return g_language.load(std::memory_order_relaxed);
}

} // namespace pelmo::dmtp
