import QtQuick
import Pelmo

// A notification manager of its own for a window that has none, drawn at its top right
// above the window's pop-ups.
Item {
    readonly property alias manager: notifications

    anchors.fill: parent
    z: 1000

    WindowNotificationManager {
        id: notifications
        maxItems: 3
    }

    NotificationHost {
        anchors.top: parent.top
        anchors.topMargin: 40
        anchors.right: parent.right
        anchors.rightMargin: 12
        manager: notifications
    }
}
