/*
 * Reduces a value from QML or C++ to an optional int, and whatever fits no case reaches the throw
 * at the end.
 */
#include "Converters/PrinterStatusValue.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace Pelmo::Converters {

std::optional<int> printerStatusValue(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Int:
        return value.toInt();
    case QMetaType::Double: {
        const double d = value.toDouble();
        // The range is checked before the cast, which is undefined for a double outside int. 3.0
        // gives 3, while 2.5, NaN and 3e9 are refused.
        if (std::isfinite(d) && d == std::trunc(d) && d >= std::numeric_limits<int>::min() &&
            d <= std::numeric_limits<int>::max())
            return static_cast<int>(d);
        break;
    }
    default:
        break;
    }
    throw std::invalid_argument(std::string("a printer status must be an integer, not ") + value.typeName());
}

} // namespace Pelmo::Converters
