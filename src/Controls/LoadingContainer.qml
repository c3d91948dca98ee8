import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pelmo

// Holds its content and, while `loading`, covers it with a busy indicator and `message`; the
// cover takes the pointer, so nothing under it can be pressed meanwhile.
Item {
    id: container

    property bool loading: false
    property string message

    default property alias content: holder.data
    readonly property alias overlay: overlay

    Item {
        id: holder
        anchors.fill: parent
    }

    Rectangle {
        id: overlay
        objectName: "loadingOverlay"
        anchors.fill: parent
        visible: container.loading
        color: Qt.rgba(Theme.background.r, Theme.background.g, Theme.background.b, 0.75)

        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => wheel.accepted = true
        }

        Column {
            anchors.centerIn: parent
            spacing: 8

            BusyIndicator {
                objectName: "loadingIndicator"
                anchors.horizontalCenter: parent.horizontalCenter
                running: container.loading
                Material.accent: Theme.primaryColor
            }

            Label {
                objectName: "loadingMessage"
                anchors.horizontalCenter: parent.horizontalCenter
                text: container.message
                textFormat: Text.PlainText
                color: Theme.text
            }
        }
    }
}
