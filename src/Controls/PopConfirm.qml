import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pelmo

// A danger button that asks before it acts: a click opens a small pop-up below the button,
// aligned to its left edge, with a header, a text and the buttons "确定" and "取消". Only
// "确定" runs `command` (an object with execute() and canExecute), with `commandParameter`.
// From the keyboard: the open pop-up takes the focus ("确定" while the command can run, else
// "取消"), Tab moves between its two buttons, Enter presses the focused one, Escape closes it
// without running anything, and the focus returns to the trigger.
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
        dismiss()
    }

    // Closes the pop-up from inside: the focus goes back to the trigger. (A press outside
    // leaves it to whatever was pressed.)
    function dismiss() {
        popup.close()
        trigger.forceActiveFocus(Qt.OtherFocusReason)
    }

    // The pop-up's header, text and two buttons.
    component ConfirmContent: ColumnLayout {
        id: confirmContent

        required property string headerText
        required property string bodyText
        property bool canRun: false
        readonly property alias okButton: ok
        readonly property alias cancelButton: cancel

        signal accepted
        signal dismissed

        spacing: 6
        Keys.onEscapePressed: dismissed()

        Label {
            objectName: "popConfirmHeader"
            text: confirmContent.headerText
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.bold: true
            color: Theme.text
        }

        Label {
            objectName: "popConfirmContent"
            text: confirmContent.bodyText
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.secondaryText
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 4
            spacing: 6

            ThemedButton {
                id: cancel
                objectName: "popConfirmCancel"
                text: "取消"
                small: true
                KeyNavigation.tab: ok.enabled ? ok : cancel
                KeyNavigation.backtab: ok.enabled ? ok : cancel
                onClicked: confirmContent.dismissed()
            }

            ThemedButton {
                id: ok
                objectName: "popConfirmOk"
                text: "确定"
                styleClass: "Primary"
                solid: true
                small: true
                enabled: confirmContent.canRun
                KeyNavigation.tab: cancel
                KeyNavigation.backtab: cancel
                onClicked: confirmContent.accepted()
            }
        }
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
        closePolicy: Popup.CloseOnPressOutside
        focus: true

        // Declared as a property, not in place: the tools defer the content item's creation,
        // which names inside it would defeat.
        property ConfirmContent body: ConfirmContent {
            headerText: confirm.header
            bodyText: confirm.content
            canRun: !!confirm.command && confirm.command.canExecute
            onAccepted: confirm.accept()
            onDismissed: confirm.dismiss()
        }

        onOpened: (body.okButton.enabled ? body.okButton : body.cancelButton).forceActiveFocus(Qt.TabFocusReason)

        background: Rectangle {
            color: Theme.cardBackground
            border.color: Theme.cardBorder
            radius: 6
        }

        contentItem: body
    }
}
