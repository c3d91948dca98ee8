import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pelmo

// The settings page: start at login and the update check. The check box runs its command only
// when the user changes it; a value the view model loads just ticks it.
Item {
    id: page

    // A SettingsViewViewModel, activated by the page host while the page is shown.
    property var viewModel: null

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 0

        Divider {
            objectName: "settingsDivider"
            Layout.fillWidth: true
            text: "设置"
            textAlignment: Qt.AlignLeft
            font.pixelSize: 20
        }

        ColumnLayout {
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            CheckBox {
                objectName: "autoStart"
                text: "开机启动"
                font.pixelSize: 18
                checked: !!page.viewModel && page.viewModel.AutoStart
                enabled: !!page.viewModel && page.viewModel.AutoStartChangedCommand.canExecute
                onToggled: {
                    page.viewModel.AutoStart = checked
                    page.viewModel.AutoStartChangedCommand.execute(checked)
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignLeft | Qt.AlignBottom
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            spacing: 0

            Button {
                objectName: "checkUpdates"
                text: "检查更新"
                enabled: !!page.viewModel && page.viewModel.CheckUpdates.canExecute
                onClicked: page.viewModel.CheckUpdates.execute()
            }
            Label {
                objectName: "versionTip"
                Layout.alignment: Qt.AlignBottom
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                text: page.viewModel ? page.viewModel.VersionTip : ""
                textFormat: Text.PlainText
                font.pixelSize: 12
            }
        }

        Item {
            Layout.fillHeight: true
        }
    }
}
