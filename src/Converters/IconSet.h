#pragma once

#include <QList>
#include <QString>

namespace Pelmo::Converters {

// The theme's icon set: SVG path data on a 24 x 24 canvas under the keys the layouts name,
// in a fixed order so that a lookup walks it the same way every time.
class IconSet {
public:
    struct Icon {
        const char* key;
        const char* path;
    };

    IconSet() = delete;

    static const QList<Icon>& icons();
    // The path of `key`, or a null text when the set has no such icon.
    static QString path(const QString& key);
};

} // namespace Pelmo::Converters
