import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pelmo

// The printers page: the printers of the account in a grid whose rows add or show a printer,
// and the help for adding one on macOS while the view model asks for it.
Item {
    id: page

    // A PrintersViewViewModel: Printers, ShowMacHelp, MacPrinterUri, AddPrinter, OpenMacHelpPage.
    property var viewModel: null

    readonly property alias dataGrid: myDataGrid

    component GridLine: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.cardBorder
    }

    component SelectableText: TextEdit {
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        color: Theme.text
        selectionColor: Theme.blue5
        selectedTextColor: "#FFFFFF"
        font.pixelSize: 14
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 30
            spacing: 0

            Label {
                objectName: "pageTitle"
                text: "打印机列表"
                font.pixelSize: 18
                color: Theme.text
            }

            Label {
                objectName: "pageHint"
                Layout.leftMargin: 26
                Layout.fillWidth: true
                text: "打印时别选错哦"
                font.pixelSize: 16
                // The Part's green reads at about 3.5:1 on the dark background: a lighter one there.
                color: Theme.isDark ? "#4CAF50" : "#FF008000"
            }
        }

        GridLine {}

        DataGrid {
            id: myDataGrid
            objectName: "myDataGrid"
            Layout.fillWidth: true
            Layout.preferredHeight: 300 - 16 - 1
            Layout.topMargin: 8
            Layout.rightMargin: 8
            Layout.bottomMargin: 8
            rows: page.viewModel ? page.viewModel.Printers : []
            columns: [
                DataGridColumn {
                    title: "名称"
                    stars: 1
                    role: "NameAndIP"
                },
                DataGridColumn {
                    title: "操作"
                    delegate: actionCell
                }
            ]
        }

        GridLine {}

        Loader {
            objectName: "windowsButtons"
            Layout.fillWidth: true
            active: Qt.platform.os === "windows"
            visible: active
            sourceComponent: windowsButtons
        }

        ColumnLayout {
            objectName: "macHelp"
            Layout.fillWidth: true
            Layout.topMargin: 4
            visible: !!page.viewModel && page.viewModel.ShowMacHelp
            spacing: 4

            SelectableText {
                objectName: "macHelpIntro"
                text: "MacOS系统，请点击下方链接，按教程添加打印机"
            }

            SelectableText {
                objectName: "macPrinterUri"
                Layout.fillWidth: true
                text: page.viewModel ? page.viewModel.MacPrinterUri : ""
                wrapMode: TextEdit.Wrap
            }

            SelectableText {
                objectName: "macHelpSmb"
                Layout.fillWidth: true
                text: "如果您选择SMB方式，请复制前面的打印机地址"
                // A word longer than the line runs over it rather than breaking.
                wrapMode: TextEdit.WordWrap
            }

            ThemedButton {
                objectName: "macHelpLink"
                text: "添加打印机教程"
                styleClass: "Primary"
                // Its text starts at the edge of the help texts above it.
                leftPadding: 0
                rightPadding: 0
                font.underline: true
                enabled: !!page.viewModel && page.viewModel.OpenMacHelpPage.canExecute
                onClicked: page.viewModel.OpenMacHelpPage.execute()
            }
        }
    }

    Component {
        id: actionCell

        Item {
            id: cell

            property var row: null
            // The grid's loader makes the cell in this file's context, where `page` is known.
            // qmllint disable unqualified
            readonly property var addPrinter: page.viewModel ? page.viewModel.AddPrinter : null
            // qmllint enable unqualified

            RowLayout {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4

                IconButton {
                    objectName: "addButton"
                    text: "添加"
                    iconName: "VeylIconPlus"
                    visible: !!cell.row && PrinterStatusToVisibilityConverter.convert(cell.row.Status)
                    enabled: !!cell.addPrinter && cell.addPrinter.canExecute
                    onClicked: cell.addPrinter.execute(cell.row.NameAndIP)
                }

                IconButton {
                    objectName: "viewButton"
                    text: "查看"
                    iconName: "VeylIconEyeOpened"
                    visible: !!cell.row && PrinterStateToViewConverter.convert(cell.row.Status)
                    enabled: !!cell.addPrinter && cell.addPrinter.canExecute
                    onClicked: cell.addPrinter.execute(cell.row.printerName)
                }
            }
        }
    }

    component IconButton: ThemedButton {
        id: iconButton

        property string iconName

        small: true
        styleClass: "Primary"
        leftPadding: 6
        rightPadding: 8
        contentItem: Row {
            spacing: 4

            IconPath {
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                path: IconNameToPathConverter.convert(iconButton.iconName) ?? ""
                color: iconButton.enabled ? iconButton.classColor : Theme.grey5
            }

            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: iconButton.text
                font: iconButton.font
                color: iconButton.enabled ? iconButton.classColor : Theme.grey5
            }
        }
    }

    Component {
        id: windowsButtons

        // Inert on purpose: the buttons show the theme's classes and carry no action.
        Flow {
            spacing: 0

            Repeater {
                model: [
                    {text: "0x00000709", styleClass: "Primary", margin: 4, enabled: true},
                    {text: "你不能访问此共享文件夹", styleClass: "Secondary", margin: 4, enabled: true},
                    {text: "弹出输入账号密码窗口", styleClass: "Tertiary", margin: 4, enabled: true},
                    {text: "Success", styleClass: "Success", margin: 4, enabled: true},
                    {text: "出现了扩展错误", styleClass: "Warning", margin: 4, enabled: true},
                    {text: "故障诊断", styleClass: "Danger", margin: 4, enabled: true},
                    {text: "Disabled", styleClass: "Danger", margin: 0, enabled: false}
                ]

                delegate: Item {
                    required property var modelData

                    width: button.implicitWidth + 2 * modelData.margin
                    height: button.implicitHeight + 2 * modelData.margin

                    ThemedButton {
                        id: button
                        x: parent.modelData.margin
                        y: parent.modelData.margin
                        text: parent.modelData.text
                        styleClass: parent.modelData.styleClass
                        solid: true
                        enabled: parent.modelData.enabled
                    }
                }
            }
        }
    }
}
