#include "Converters/PrinterStateToViewConverter.h"

#include "Converters/PrinterStatusValue.h"

#include <QJSEngine>

#include <stdexcept>

namespace Pelmo::Converters {

bool PrinterStateToViewConverter::Convert(const QVariant& value) {
    const std::optional<int> status = printerStatusValue(value);
    return status && *status == 1;
}

QVariant PrinterStateToViewConverter::ConvertBack(const QVariant&) {
    throw std::logic_error("PrinterStateToViewConverter: conversion back is not implemented");
}

bool PrinterStateToViewConverter::convert(const QVariant& value) const {
    try {
        return Convert(value);
    } catch (const std::exception& error) {
        if (QJSEngine* engine = qjsEngine(this))
            engine->throwError(QString::fromUtf8(error.what()));
        return false;
    }
}

QVariant PrinterStateToViewConverter::convertBack(const QVariant& value) const {
    try {
        return ConvertBack(value);
    } catch (const std::exception& error) {
        if (QJSEngine* engine = qjsEngine(this))
            engine->throwError(QString::fromUtf8(error.what()));
        return {};
    }
}

} // namespace Pelmo::Converters
