import QtQuick

// Thin edges and corners that hand a drag to the window manager as a resize.
Item {
    id: handles

    required property var target
    property int grip: 4

    component Edge: MouseArea {
        required property int edges
        required property var window
        onPressed: window.startSystemResize(edges)
    }

    Edge { window: handles.target; edges: Qt.LeftEdge; width: handles.grip; anchors { left: parent.left; top: parent.top; bottom: parent.bottom } cursorShape: Qt.SizeHorCursor }
    Edge { window: handles.target; edges: Qt.RightEdge; width: handles.grip; anchors { right: parent.right; top: parent.top; bottom: parent.bottom } cursorShape: Qt.SizeHorCursor }
    Edge { window: handles.target; edges: Qt.TopEdge; height: handles.grip; anchors { left: parent.left; right: parent.right; top: parent.top } cursorShape: Qt.SizeVerCursor }
    Edge { window: handles.target; edges: Qt.BottomEdge; height: handles.grip; anchors { left: parent.left; right: parent.right; bottom: parent.bottom } cursorShape: Qt.SizeVerCursor }
    Edge { window: handles.target; edges: Qt.LeftEdge | Qt.TopEdge; width: 2 * handles.grip; height: width; anchors { left: parent.left; top: parent.top } cursorShape: Qt.SizeFDiagCursor }
    Edge { window: handles.target; edges: Qt.RightEdge | Qt.BottomEdge; width: 2 * handles.grip; height: width; anchors { right: parent.right; bottom: parent.bottom } cursorShape: Qt.SizeFDiagCursor }
    Edge { window: handles.target; edges: Qt.RightEdge | Qt.TopEdge; width: 2 * handles.grip; height: width; anchors { right: parent.right; top: parent.top } cursorShape: Qt.SizeBDiagCursor }
    Edge { window: handles.target; edges: Qt.LeftEdge | Qt.BottomEdge; width: 2 * handles.grip; height: width; anchors { left: parent.left; bottom: parent.bottom } cursorShape: Qt.SizeBDiagCursor }
}
