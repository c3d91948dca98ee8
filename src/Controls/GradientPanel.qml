import QtQuick
import QtQuick.Shapes
import Pelmo

// The dialogs' background: a diagonal gradient of the theme's pale blues, from 5 % of the
// width and height to 80 % of both, inside corners of `radius`.
Item {
    id: panel

    property real radius: 0

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: panel.width * 0.05
                y1: panel.height * 0.05
                x2: panel.width * 0.8
                y2: panel.height * 0.8
                GradientStop { position: 0; color: Theme.lightBlue0 }
                GradientStop { position: 0.4; color: Theme.lightBlue2 }
                GradientStop { position: 0.9; color: Theme.lightBlue1 }
            }
            startX: panel.radius
            startY: 0
            PathLine { x: panel.width - panel.radius; y: 0 }
            PathArc { x: panel.width; y: panel.radius; radiusX: panel.radius; radiusY: panel.radius }
            PathLine { x: panel.width; y: panel.height - panel.radius }
            PathArc { x: panel.width - panel.radius; y: panel.height; radiusX: panel.radius; radiusY: panel.radius }
            PathLine { x: panel.radius; y: panel.height }
            PathArc { x: 0; y: panel.height - panel.radius; radiusX: panel.radius; radiusY: panel.radius }
            PathLine { x: 0; y: panel.radius }
            PathArc { x: panel.radius; y: 0; radiusX: panel.radius; radiusY: panel.radius }
        }
    }
}
