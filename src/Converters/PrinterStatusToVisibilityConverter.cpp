#include "Converters/PrinterStatusToVisibilityConverter.h"

#include "Converters/PrinterStatusValue.h"

#include <QJSEngine>

#include <stdexcept>

namespace Pelmo::Converters {

bool PrinterStatusToVisibilityConverter::Convert(const QVariant& value) {
    const std::optional<int> status = printerStatusValue(value);
    return status && *status == 0;
}

QVariant PrinterStatusToVisibilityConverter::ConvertBack(const QVariant&) {
    throw std::logic_error("PrinterStatusToVisibilityConverter: conversion back is not implemented");
}

bool PrinterStatusToVisibilityConverter::convert(const QVariant& value) const {
    try {
        return Convert(value);
    } catch (const std::exception& error) {
        if (QJSEngine* engine = qjsEngine(this))
            engine->throwError(QString::fromUtf8(error.what()));
        return false;
    }
}

QVariant PrinterStatusToVisibilityConverter::convertBack(const QVariant& value) const {
    try {
        return ConvertBack(value);
    } catch (const std::exception& error) {
        if (QJSEngine* engine = qjsEngine(this))
            engine->throwError(QString::fromUtf8(error.what()));
        return {};
    }
}

} // namespace Pelmo::Converters
