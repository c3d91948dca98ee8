/*
 * Reads a release number part by part and returns no value at the first part that breaks a rule;
 * "1.4" fills the parts as 1, 4, 0, 0.
 */
#include "Services/Update/UpdateVersion.h"

#include <QStringList>

namespace Pelmo::Services {

std::optional<UpdateVersion> UpdateVersion::parse(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() > kMaxParts)
        return std::nullopt;
    UpdateVersion version;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // Nine digits reach 999999999 at most, which fits quint32, so the sum below cannot
        // overflow.
        if (part.isEmpty() || part.size() > 9)
            return std::nullopt;
        quint32 value = 0;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            value = value * 10 + quint32(c.unicode() - '0');
        }
        version.parts_[std::size_t(i)] = value;
    }
    version.text_ = text;
    return version;
}

} // namespace Pelmo::Services
