import QtQuick
import QtQuick.Shapes
import Pelmo

// The dialogs' background: a diagonal gradient of the theme's pale blues, from 5 % of the
// width and height to 80 % of both.
Item {
    id: panel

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
            startX: 0
            startY: 0
            PathLine { x: panel.width; y: 0 }
            PathLine { x: panel.width; y: panel.height }
            PathLine { x: 0; y: panel.height }
            PathLine { x: 0; y: 0 }
        }
    }
}
