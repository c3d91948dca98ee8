/*
 * Turns plain text into values for a desktop entry through two layers of escaping. An Exec
 * argument is quoted first and then goes through the string-value escaping, so a reader that
 * undoes the string layer gets the quoted argument back. Both methods refuse control characters
 * before building anything.
 */
#include "Platform/LoginItems/DesktopEntryText.h"

#include <stdexcept>

namespace Pelmo::Platform {

namespace {

void refuseControlCharacters(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            throw std::invalid_argument("desktop entry value holds a control character");
    }
}

} // namespace

QString DesktopEntryText::stringValue(const QString& value) {
    refuseControlCharacters(value);
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return escaped;
}

QString DesktopEntryText::execArgument(const QString& argument) {
    refuseControlCharacters(argument);
    QString quoted;
    quoted.reserve(argument.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar c : argument) {
        switch (c.unicode()) {
        case '"':
        case '`':
        case '$':
        case '\\':
            quoted += QLatin1Char('\\');
            quoted += c;
            break;
        case '%':
            // A lone % would start a field code such as %f, so "50%" is written as "50%%".
            quoted += QLatin1String("%%");
            break;
        default:
            quoted += c;
        }
    }
    quoted += QLatin1Char('"');
    return stringValue(quoted);
}

} // namespace Pelmo::Platform
