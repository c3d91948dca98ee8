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

    Pane {
        id: card
        objectName: "card"
        anchors.fill: parent
        padding: 24
        Material.theme: Material.Light
        Material.elevation: 0
        background: Rectangle {
            color: "#FFFFFF"
            radius: 8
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
