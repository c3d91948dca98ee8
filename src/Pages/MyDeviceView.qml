import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pelmo

// The devices page: who is signed in, and the computers bound to the account, each unbound
// after a confirmation. The page host activates the view model while the page is shown and
// hands it the window's toast manager.
Item {
    id: page

    // A MyDeviceViewViewModel: CorpName, UserName, Devices (rows with computerName,
    // lastLoginTime, CancelComputer), IsLoading.
    property var viewModel: null

    readonly property alias dataGrid: devices
    readonly property alias loadingContainer: loading

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 1
            spacing: 0

            Label {
                objectName: "corpName"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignLeft | Qt.AlignBottom
                text: page.viewModel ? page.viewModel.CorpName : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 28
                font.weight: Font.Bold
                color: Theme.secondaryColor
            }

            Label {
                objectName: "userName"
                Layout.leftMargin: 12
                Layout.topMargin: 10
                text: page.viewModel ? page.viewModel.UserName : ""
                textFormat: Text.PlainText
                font.pixelSize: 20
                color: Theme.successColor
            }
        }

        RowLayout {
            Layout.leftMargin: 1
            Layout.topMargin: 10

            Label {
                objectName: "listTitle"
                text: "已关联设备列表"
                font.pixelSize: 18
                color: Theme.text
            }
        }

        LoadingContainer {
            id: loading
            objectName: "loadingContainer"
            Layout.fillWidth: true
            Layout.fillHeight: true
            loading: !!page.viewModel && page.viewModel.IsLoading
            message: "正在加载..."

            DataGrid {
                id: devices
                objectName: "devicesGrid"
                anchors.fill: parent
                anchors.leftMargin: 1
                anchors.topMargin: 10
                anchors.rightMargin: 8
                rows: page.viewModel ? page.viewModel.Devices : []
                columns: [
                    DataGridColumn {
                        title: "名称"
                        stars: 6
                        role: "computerName"
                    },
                    DataGridColumn {
                        title: "最后一次登录时间"
                        stars: 5
                        maximumWidth: 136
                        role: "lastLoginTime"
                        fontSize: 12
                    },
                    DataGridColumn {
                        title: "操作"
                        minimumWidth: 60
                        delegate: unbindCell
                    }
                ]
            }
        }
    }

    Component {
        id: unbindCell

        Item {
            property var row: null

            PopConfirm {
                objectName: "unbindDevice"
                anchors.centerIn: parent
                text: "解绑"
                header: "确定取消关联吗？"
                content: "下次登录时将自动关联"
                command: parent.row ? parent.row.CancelComputer : null
            }
        }
    }
}
