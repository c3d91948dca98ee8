#pragma once

#include <string_view>

namespace pelmo::dmtp {

// The language of the library's message texts, process-wide. The application calls
// SetUiCulture once at start with the user-interface locale; tests set it explicitly.
enum class UiLanguage { English, Chinese };

// Chinese for zh-CN and its script-qualified spelling zh-Hans-CN (either separator, any
// case); English for every other locale, other Chinese regions included.
void SetUiCulture(std::string_view locale);
void SetUiLanguage(UiLanguage language);
UiLanguage CurrentUiLanguage();

} // namespace pelmo::dmtp
