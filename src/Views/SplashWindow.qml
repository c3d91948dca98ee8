import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick.Window
import Pelmo

// The splash: it stays until the hand-over, which its view model's close request (watched by
// the shell) or any attempt to close it starts; it never closes by itself after a delay.
Window {
    id: splash

    // A SplashViewModel: Progress (0 to 100) and RequestClose(sender, result).
    required property var viewModel

    signal handOverRequested

    width: 400
    height: 400
    minimumWidth: 400
    maximumWidth: 400
    minimumHeight: 400
    maximumHeight: 400
    title: "正在启动汀岚栖禾..."
    color: Theme.background
    Material.theme: Theme.isDark ? Material.Dark : Material.Light
    Material.accent: Theme.blue5

    onClosing: close => {
        close.accepted = false
        splash.handOverRequested()
    }

    GridLayout {
        anchors.centerIn: parent
        columns: 2
        rowSpacing: 0
        columnSpacing: 0

        Image {
            source: "qrc:/Pelmo/Assets/pelmo.ico"
            sourceSize.width: 64
            Layout.preferredWidth: 64
            Layout.preferredHeight: 64
            Layout.rightMargin: 16
            fillMode: Image.PreserveAspectFit
        }
        ColumnLayout {
            spacing: 2
            Label {
                text: "汀岚栖禾"
                font.pixelSize: Theme.h2Size
                font.weight: Font.DemiBold
                color: Theme.text
            }
            Label {
                text: "汀岚印社旗下产品"
                font.weight: 700
                color: Theme.text
            }
        }

        ProgressBar {
            objectName: "splashProgress"
            Layout.columnSpan: 2
            Layout.fillWidth: true
            Layout.topMargin: 16
            from: 0
            to: 100
            value: splash.viewModel ? splash.viewModel.Progress : 0
        }

        ColumnLayout {
            Layout.columnSpan: 2
            Layout.fillWidth: true
            spacing: 0
            Label {
                text: "打印、扫描工具"
                font.pixelSize: 14
                Layout.topMargin: 12
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                color: Theme.secondaryText
            }
            Label {
                text: "Print Scan tool"
                font.pixelSize: 14
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                color: Theme.secondaryText
            }
        }
    }
}
