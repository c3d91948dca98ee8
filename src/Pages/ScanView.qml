pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pelmo

// The scan page: how to scan to this computer, on a pale blue panel, and the button that opens
// the folder the scans arrive in. The steps skip 4 on purpose: the printer panel has no such
// step.
Item {
    id: page

    // A ScanViewViewModel.
    property var viewModel: null

    // The panel stays pale blue in both themes; the tertiary text colour of the light theme is
    // the one that reads on it.
    readonly property color stepColor: Theme.isDark ? "#4E5969" : Theme.tertiaryColor

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "scanSteps"
            Layout.fillWidth: true
            implicitHeight: steps.implicitHeight
            color: "#F0F8FF"

            ColumnLayout {
                id: steps
                width: parent.width
                spacing: 0

                Label {
                    objectName: "scanHeading"
                    Layout.margins: 10
                    text: "怎么扫描电子版？"
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    font.weight: Font.Bold
                    color: page.stepColor
                }
                Repeater {
                    model: [
                        {text: "1、登录栖禾客户端 ✔", wraps: false},
                        {text: "2、带上文件，前往打印机", wraps: false},
                        {text: "3、点击打印机面板中的扫描，按需设置颜色、格式、DPI等", wraps: true},
                        {text: "5、点击文件夹，选择自己的名字。点击开始", wraps: false},
                        {text: "6、等待提示完成后，回到工位，点击下方按钮", wraps: false}
                    ]
                    delegate: Label {
                        required property var modelData
                        objectName: "scanStep"
                        Layout.margins: 8
                        Layout.fillWidth: modelData.wraps
                        text: modelData.text
                        textFormat: Text.PlainText
                        font.pixelSize: 16
                        wrapMode: modelData.wraps ? Text.Wrap : Text.NoWrap
                        color: page.stepColor
                    }
                }
            }
        }

        Button {
            objectName: "openFolder"
            Layout.preferredWidth: 300
            Layout.preferredHeight: 60
            Layout.alignment: Qt.AlignLeft | Qt.AlignTop
            Layout.topMargin: 20
            text: "打开扫描文件夹"
            font.pixelSize: 18
            // The whole 300 × 60 box is the button, not a band inside it.
            topInset: 0
            bottomInset: 0
            enabled: !!page.viewModel && page.viewModel.OpenFolder.canExecute
            onClicked: page.viewModel.OpenFolder.execute()
        }

        Item {
            Layout.fillHeight: true
        }
    }
}
