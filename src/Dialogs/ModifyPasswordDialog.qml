import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pelmo

// The change-password dialog's content: a white card on the dialogs' gradient with the old and
// the new password and the confirm button under both. The card is white in both themes, so
// its content takes the light theme's text colours.
GradientPanel {
    id: dialog

    // A ModifyPasswordDialogViewModel.
    property var viewModel: null

    implicitWidth: card.implicitWidth
    implicitHeight: card.implicitHeight
    // The gradient stays inside the card's rounded corners.
    radius: 8

    Component.onCompleted: focusFirstEmptyField()
    // Enter or Return in a field (a focused button presses itself) runs "确定" while it can.
    Keys.onReturnPressed: submit()
    Keys.onEnterPressed: submit()

    function submit() {
        if (viewModel && viewModel.OK.canExecute)
            viewModel.OK.execute()
    }

    function focusFirstEmptyField() {
        if (oldPassword.text.length === 0)
            oldPassword.forceActiveFocus()
        else
            newPassword.forceActiveFocus()
    }

    Pane {
        id: card
        objectName: "card"
        anchors.fill: parent
        padding: 24
        Material.theme: Material.Light
        Material.elevation: 0
        // An edge, so that the white card stands out from a light veil.
        background: Rectangle {
            objectName: "cardBackground"
            color: "#FFFFFF"
            radius: 8
            border.width: 1
            border.color: "#C9CDD4"
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 16

            Label {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 8
                text: "修改密码"
                font.pixelSize: 20
                font.weight: Font.Bold
                horizontalAlignment: Text.AlignHCenter
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "修改默认密码后方可登录!"
                font.pixelSize: 14
                color: "#008000"
            }
            FormLayout {
                id: form
                objectName: "passwordForm"
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true

                FormItem {
                    label: "旧密码"
                    isRequired: true
                    PasswordField {
                        id: oldPassword
                        objectName: "oldPassword"
                        width: 200
                        text: dialog.viewModel ? dialog.viewModel.OldPassword : ""
                        onTextEdited: dialog.viewModel.OldPassword = text
                    }
                }
                FormItem {
                    label: "新密码"
                    isRequired: true
                    PasswordField {
                        id: newPassword
                        objectName: "newPassword"
                        width: 200
                        text: dialog.viewModel ? dialog.viewModel.NewPassword : ""
                        onTextEdited: dialog.viewModel.NewPassword = text
                    }
                }
                FormItem {
                    ThemedButton {
                        objectName: "confirm"
                        width: parent.width
                        text: "确定"
                        solid: true
                        enabled: !!dialog.viewModel && dialog.viewModel.OK.canExecute
                        onClicked: dialog.viewModel.OK.execute()
                    }
                }
            }
        }
    }
}
