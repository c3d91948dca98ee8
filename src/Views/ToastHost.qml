import QtQuick
import Pelmo

// Draws a ToastManager's toasts, centred over the page.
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
            anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
            onCloseRequested: id => host.manager.close(id)
        }
    }
}
