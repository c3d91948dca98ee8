#pragma once

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace Pelmo::Converters {

// True exactly when a printer row's `Status` is the integer 1. Null, and QML's undefined
// (seen while a row is torn down), give false; any other type is a programming error.
class PrinterStateToViewConverter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Throws std::invalid_argument for a value that is neither null nor an integer.
    static bool Convert(const QVariant& value);
    // Not supported: throws std::logic_error.
    [[noreturn]] static QVariant ConvertBack(const QVariant& value);

    // The same for bindings: a wrong type becomes a script error of the calling binding.
    Q_INVOKABLE bool convert(const QVariant& value) const;
    Q_INVOKABLE QVariant convertBack(const QVariant& value) const;
};

} // namespace Pelmo::Converters
