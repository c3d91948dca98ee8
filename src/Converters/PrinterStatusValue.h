#pragma once

#include <QVariant>

#include <optional>

namespace Pelmo::Converters {

// A printer's `Status` as the printer converters read it: nothing for null or undefined, the
// integer for an integral value (QML hands whole numbers over as doubles); any other value
// throws std::invalid_argument.
std::optional<int> printerStatusValue(const QVariant& value);

} // namespace Pelmo::Converters
