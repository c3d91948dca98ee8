import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pelmo

// The pending print jobs page: the user's jobs, each cancelled after a confirmation, and
// what to check when a job is missing. The page host activates the view model while the
// page is shown and hands it the window's toast manager.
Item {
    id: page

    // A PendingFileViewViewModel: Files (rows with document, SubmitTime, CancelJob), IsLoading.
    property var viewModel: null

    readonly property alias dataGrid: jobs
    readonly property alias loadingContainer: loading

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Label {
            objectName: "pageTitle"
            Layout.preferredHeight: 30
            verticalAlignment: Text.AlignVCenter
            text: "待打印文件列表"
            font.pixelSize: 18
            color: Theme.text
        }

        LoadingContainer {
            id: loading
            objectName: "loadingContainer"
            Layout.fillWidth: true
            Layout.fillHeight: true
            loading: !!page.viewModel && page.viewModel.IsLoading
            message: "Loading..."

            DataGrid {
                id: jobs
                objectName: "jobsGrid"
                anchors.fill: parent
                anchors.leftMargin: 1
                anchors.topMargin: 8
                anchors.rightMargin: 1
                anchors.bottomMargin: 8
                rows: page.viewModel ? page.viewModel.Files : []
                columns: [
                    DataGridColumn {
                        title: "文档名"
                        stars: 6
                        role: "document"
                    },
                    DataGridColumn {
                        title: "提交时间"
                        stars: 5
                        maximumWidth: 136
                        role: "SubmitTime"
                        fontSize: 12
                    },
                    DataGridColumn {
                        title: "操作"
                        minimumWidth: 60
                        maximumWidth: 100
                        delegate: cancelCell
                    }
                ]
            }
        }

        ColumnLayout {
            objectName: "helpTexts"
            Layout.topMargin: 4
            spacing: 2

            Label {
                objectName: "helpTitle"
                text: "点击打印后，文件没出现在这里？"
                font.pixelSize: 18
                color: Theme.isDark ? Theme.text : "#FF000000"
            }

            Label {
                text: "1、请检查是否选择正确的打印机"
                font.pixelSize: 16
                color: Theme.text
            }

            Label {
                text: "2、请检查您的设备是否存在IP地址冲突"
                font.pixelSize: 16
                color: Theme.text
            }
        }
    }

    Component {
        id: cancelCell

        Item {
            property var row: null

            PopConfirm {
                objectName: "cancelJob"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: "取消打印"
                header: "确定取消打印吗？"
                content: "此修改将不可逆"
                command: parent.row ? parent.row.CancelJob : null
            }
        }
    }
}
