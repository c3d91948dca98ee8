#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace Pelmo::Converters {

// Finds the view of a page or dialog view model by the view model's class. The page host
// builds a new view from the answer on every change of its content.
class ViewLocator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The class name without its namespace, e.g. "MainViewModel".
    static QString shortTypeName(const QObject* data);

    // The page layout of `data`; an empty URL for null and for a type without a page.
    Q_INVOKABLE QUrl viewUrl(QObject* data) const;
    // What the host shows for a type without a page: "Not Found: " and the short type name
    // with every "ViewModel" removed; empty for null.
    Q_INVOKABLE QString notFoundText(QObject* data) const;
    // The overlay layout of a dialog's view model; an empty URL for any other type.
    Q_INVOKABLE QUrl dialogUrl(QObject* data) const;
};

} // namespace Pelmo::Converters
