import QtQuick
import Pelmo

// A toast manager of its own for a window that has none, drawn above the window's pop-ups.
Item {
    readonly property alias manager: toasts

    anchors.fill: parent
    z: 1000

    ToastManager {
        id: toasts
        maxItems: 3
    }

    ToastHost {
        anchors.top: parent.top
        anchors.topMargin: 40
        anchors.horizontalCenter: parent.horizontalCenter
        manager: toasts
    }
}
