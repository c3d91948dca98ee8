/*
 * Leaves the type checks to printerStatusValue and adds only the comparison. The static functions
 * throw, and the invokable ones run them through callForScript, which returns false or an invalid
 * QVariant after an error.
 */
#include "Converters/PrinterStateToViewConverter.h"

#include "Converters/PrinterStatusValue.h"
#include "Converters/ScriptCall.h"

#include <stdexcept>

namespace Pelmo::Converters {

bool PrinterStateToViewConverter::Convert(const QVariant& value) {
    const std::optional<int> status = printerStatusValue(value);
    // The optional is tested first, so a missing status is false and is never dereferenced.
    return status && *status == 1;
}

QVariant PrinterStateToViewConverter::ConvertBack(const QVariant&) {
    throw std::logic_error("PrinterStateToViewConverter: conversion back is not implemented");
}

bool PrinterStateToViewConverter::convert(const QVariant& value) const {
    return callForScript(
        this, [&] { return Convert(value); }, false);
}

QVariant PrinterStateToViewConverter::convertBack(const QVariant& value) const {
    return callForScript(
        this, [&]() -> QVariant { return ConvertBack(value); }, QVariant());
}

} // namespace Pelmo::Converters
