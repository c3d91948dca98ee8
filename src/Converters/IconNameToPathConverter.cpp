/*
 * Chooses a picture by the type of the value. A whole number indexes the seven built-in paths by
 * its remainder, and a text is looked up in IconSet first and falls back to a path picked by its
 * hash. Values of other types, null and negative numbers give an invalid QVariant.
 */
#include "Converters/IconNameToPathConverter.h"

#include "Converters/IconSet.h"

#include <QHashFunctions>

namespace Pelmo::Converters {

// The order is part of the behaviour, since numbers and hashes both index this array. The numeric
// branches divide by a literal 7, which must change together with the length.
const std::array<const char*, 7> IconNameToPathConverter::Paths{
    "M12 3a4 4 0 1 0 0.01 0z M4 21c0-4.4 3.6-7 8-7s8 2.6 8 7z",
    "M7 2l5 8H9l4 6H8v6H6v-6H1l4-6H2z M17 5l4 7h-2.5l3.5 5h-4v5h-2v-5h-4l3.5-5H13z",
    "M3 3h15l3 3v15H3z M7 3v6h9V3 M6 13h12v8H6z",
    "M3 3h18v18H3z M17 7L8 16 M8 10v6h6",
    "M12 2a10 10 0 1 0 0.01 0z M10 7h5v3h-3v6.5a2.5 2.5 0 1 1-2-2.45z",
    "M9 2h6v2h2v18H7V4h2z M9 7h6v13H9z",
    "M12 2a10 10 0 1 0 0.01 0z M12 6v6l4 3",
};

QVariant IconNameToPathConverter::convert(const QVariant& value) const {
    if (value.isNull() || !value.isValid())
        return {};
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        const qlonglong n = value.toLongLong();
        // A negative index has no picture: the remainder would be negative.
        if (n < 0)
            return {};
        // An index of 9 gives the third path, at position 2.
        return QString::fromLatin1(Paths[static_cast<std::size_t>(n % 7)]);
    }
    case QMetaType::Double: {
        // QML hands its whole numbers over as doubles.
        const double d = value.toDouble();
        // A fraction does not survive the cast: 2.5 becomes 2, which differs, so it gets no
        // picture.
        if (d < 0 || d != static_cast<double>(static_cast<qlonglong>(d)))
            return {};
        return QString::fromLatin1(Paths[static_cast<std::size_t>(static_cast<qlonglong>(d) % 7)]);
    }
    case QMetaType::QString: {
        const QString name = value.toString();
        const QString path = IconSet::path(name);
        return path.isNull() ? fallbackFor(name) : path;
    }
    default:
        return {};
    }
}

QVariant IconNameToPathConverter::convertBack(const QVariant&) const {
    return {};
}

// The explicit seed of 0 keeps the choice independent of the random per-process seed that Qt's
// hash containers use.
QString IconNameToPathConverter::fallbackFor(const QString& name) {
    // Unsigned, so no absolute value of a smallest integer is ever needed.
    const std::size_t hash = qHash(name, 0);
    return QString::fromLatin1(Paths[hash % Paths.size()]);
}

} // namespace Pelmo::Converters
