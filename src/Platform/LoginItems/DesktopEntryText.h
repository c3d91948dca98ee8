#pragma once

#include <QString>

namespace Pelmo::Platform {

// The quoting rules of freedesktop.org desktop entry files.
struct DesktopEntryText {
    // One argument of an Exec line: always in double quotes, with `"`, `` ` ``, `$` and `\`
    // escaped by a backslash and `%` doubled; then escaped once more as the value of a
    // string key, so a literal backslash ends up as four and `$` as `\\$`. Throws
    // std::invalid_argument for a control character, which an Exec line cannot carry.
    static QString execArgument(const QString& argument);

    // The value of a string key: `\` as `\\`; line breaks, tabs and other control characters
    // are refused (std::invalid_argument).
    static QString stringValue(const QString& value);
};

} // namespace Pelmo::Platform
