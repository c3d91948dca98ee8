import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The change-password dialog's content, until its full layout replaces it.
ColumnLayout {
    id: dialog

    property var viewModel: null

    implicitWidth: 280

    Button {
        Layout.alignment: Qt.AlignRight
        text: "关闭"
        onClicked: dialog.viewModel.Close()
    }
}
