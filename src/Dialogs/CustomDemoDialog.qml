import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pelmo

// The sign-in dialog's content, in its simplest form: account, password, the company choice
// and the two commands. The full layout replaces it.
ColumnLayout {
    id: dialog

    property var viewModel: null

    spacing: 8
    implicitWidth: 280

    Component.onCompleted: if (viewModel) viewModel.activate()
    Component.onDestruction: if (viewModel) viewModel.deactivate()

    TextField {
        objectName: "account"
        Layout.fillWidth: true
        placeholderText: "手机号"
        text: dialog.viewModel ? dialog.viewModel.Account : ""
        onTextEdited: dialog.viewModel.Account = text
    }
    TextField {
        objectName: "password"
        Layout.fillWidth: true
        placeholderText: "密码"
        echoMode: TextInput.Password
        text: dialog.viewModel ? dialog.viewModel.Password : ""
        onTextEdited: dialog.viewModel.Password = text
    }
    ComboBox {
        Layout.fillWidth: true
        visible: !!dialog.viewModel && dialog.viewModel.ShowCompanyListBox
        model: dialog.viewModel ? dialog.viewModel.Items : []
        onActivated: dialog.viewModel.SelectedCompanyName = currentText
    }
    RowLayout {
        Layout.alignment: Qt.AlignRight
        Button {
            text: "取消"
            flat: true
            onClicked: dialog.viewModel.CancelCommand.execute()
        }
        Button {
            text: "登录"
            highlighted: true
            enabled: !!dialog.viewModel && !dialog.viewModel.IsLoading
            onClicked: dialog.viewModel.ShowCompanyListBox ? dialog.viewModel.ConfirmLogin.execute()
                                                           : dialog.viewModel.OK.execute()
        }
    }
}
