import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pelmo

// A danger button that asks before it acts: a click opens a small pop-up below the button,
// aligned to its left edge, with a header, a text and the buttons "确定" and "取消". Only
// "确定" runs `command` (an object with execute() and canExecute), with `commandParameter`.
Item {
    id: confirm

    property string text
    property string header
    property string content
    property var command: null
    property var commandParameter: undefined

    readonly property alias trigger: trigger
    readonly property alias popup: popup

    implicitWidth: trigger.implicitWidth
    implicitHeight: trigger.implicitHeight

    function accept() {
        if (command && command.canExecute)
            command.execute(commandParameter)
        popup.close()
    }

    ThemedButton {
        id: trigger
        objectName: "popConfirmTrigger"
        anchors.fill: parent
        text: confirm.text
        styleClass: "Danger"
        small: true
        onClicked: popup.open()
    }

    Popup {
        id: popup
        objectName: "popConfirmPopup"
        x: 0
        y: trigger.height
        // Shifted back into the window rather than cut off by its edge.
        margins: 4
        padding: 12
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

        background: Rectangle {
            color: Theme.cardBackground
            border.color: Theme.cardBorder
            radius: 6
        }

        contentItem: ColumnLayout {
            spacing: 6

            Label {
                objectName: "popConfirmHeader"
                text: confirm.header
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.bold: true
                color: Theme.text
            }

            Label {
                objectName: "popConfirmContent"
                text: confirm.content
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.secondaryText
            }

            RowLayout {
                Layout.alignment: Qt.AlignRight
                Layout.topMargin: 4
                spacing: 6

                ThemedButton {
                    objectName: "popConfirmCancel"
                    text: "取消"
                    small: true
                    onClicked: popup.close()
                }

                ThemedButton {
                    objectName: "popConfirmOk"
                    text: "确定"
                    styleClass: "Primary"
                    solid: true
                    small: true
                    enabled: !!confirm.command && confirm.command.canExecute
                    onClicked: confirm.accept()
                }
            }
        }
    }
}
