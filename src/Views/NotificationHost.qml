import QtQuick
import Pelmo

// Draws a WindowNotificationManager's notices, newest at the bottom, at the window's top right.
Column {
    id: host

    property var manager: null

    spacing: 6
    z: 10

    Repeater {
        model: host.manager ? host.manager.items : []
        delegate: NoticeCard {
            required property var modelData
            notice: modelData
            anchors.right: parent ? parent.right : undefined
            onCloseRequested: id => host.manager.close(id)
        }
    }
}
