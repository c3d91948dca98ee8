import QtQuick
import QtQuick.Shapes

// A two-tone path icon drawn from SVG path data on a 24 x 24 canvas.
Item {
    id: icon

    property string path
    property color color: "black"

    implicitWidth: 16
    implicitHeight: 16

    Shape {
        width: 24
        height: 24
        scale: Math.min(icon.width, icon.height) / 24
        transformOrigin: Item.TopLeft
        visible: icon.path.length > 0

        ShapePath {
            strokeColor: icon.color
            strokeWidth: 1.5
            fillColor: Qt.rgba(icon.color.r, icon.color.g, icon.color.b, 0.15)
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon.path }
        }
    }
}
