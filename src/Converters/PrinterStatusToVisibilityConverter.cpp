/*
 * Tests a printer status for 0, with printerStatusValue rejecting wrong types. Bindings use the
 * lower-case functions, where callForScript catches what the static ones throw.
 */
#include "Converters/PrinterStatusToVisibilityConverter.h"

#include "Converters/PrinterStatusValue.h"
#include "Converters/ScriptCall.h"

#include <stdexcept>

namespace Pelmo::Converters {

bool PrinterStatusToVisibilityConverter::Convert(const QVariant& value) {
    const std::optional<int> status = printerStatusValue(value);
    // A missing status is not the same as 0: null gives an empty optional and so false, while 0
    // and 0.0 give true.
    return status && *status == 0;
}

QVariant PrinterStatusToVisibilityConverter::ConvertBack(const QVariant&) {
    throw std::logic_error("PrinterStatusToVisibilityConverter: conversion back is not implemented");
}

bool PrinterStatusToVisibilityConverter::convert(const QVariant& value) const {
    return callForScript(
        this, [&] { return Convert(value); }, false);
}

QVariant PrinterStatusToVisibilityConverter::convertBack(const QVariant& value) const {
    return callForScript(
        this, [&]() -> QVariant { return ConvertBack(value); }, QVariant());
}

} // namespace Pelmo::Converters
