#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <array>

namespace Pelmo::Converters {

// Turns a menu entry's icon name into the SVG path data of an icon on a 24 x 24 canvas: the
// theme's icon of that key, else one of seven fallback pictures. An unset result is an
// invalid QVariant (QML's undefined).
class IconNameToPathConverter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // A person, two pine trees, a floppy disk, a box with an arrow to its lower left corner,
    // a music note in a circle, an upright full battery, a clock.
    static const std::array<const char*, 7> Paths;

    using QObject::QObject;

    Q_INVOKABLE QVariant convert(const QVariant& value) const;
    Q_INVOKABLE QVariant convertBack(const QVariant& value) const;

    // The fallback picture of a name the icon set lacks; the same name always gets the same.
    static QString fallbackFor(const QString& name);
};

} // namespace Pelmo::Converters
