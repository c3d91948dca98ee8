import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pelmo

// The feedback page: category, title and text. Nothing here is bound to the view model and the
// two buttons carry no action: a feedback has nowhere to go yet.
Item {
    id: page

    // A FeedbackViewViewModel.
    property var viewModel: null

    GridLayout {
        anchors.fill: parent
        anchors.margins: 15
        columns: 2
        columnSpacing: 0
        rowSpacing: 0

        Label {
            Layout.preferredWidth: 80
            Layout.alignment: Qt.AlignVCenter
            text: "类别"
        }
        ComboBox {
            id: category
            objectName: "cbCategory"
            Layout.preferredWidth: 120
            Layout.topMargin: 5
            Layout.bottomMargin: 5
            model: page.viewModel ? page.viewModel.FeedbackTypes : []
            currentIndex: 0
            popup.height: Math.min(300, popup.contentItem.implicitHeight + popup.topPadding + popup.bottomPadding)
        }

        Label {
            Layout.preferredWidth: 80
            Layout.alignment: Qt.AlignVCenter
            text: "标题"
        }
        TextField {
            objectName: "tbTitle"
            Layout.fillWidth: true
            maximumLength: 100
            placeholderText: "请输入标题"
        }

        Label {
            Layout.preferredWidth: 80
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 5
            text: "内容"
        }
        ScrollView {
            objectName: "contentArea"
            Layout.fillWidth: true
            Layout.preferredHeight: 120
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 5
            TextArea {
                objectName: "tbContent"
                wrapMode: TextArea.Wrap
                verticalAlignment: TextArea.AlignTop
                placeholderText: "请输入内容"
            }
        }

        Item {
            Layout.columnSpan: 2
            Layout.fillHeight: false
        }

        RowLayout {
            Layout.columnSpan: 2
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 10
            spacing: 0

            ThemedButton {
                objectName: "btnSubmit"
                Layout.preferredWidth: 75
                text: "提交"
                styleClass: "Primary"
                solid: true
            }
            Button {
                objectName: "btnReset"
                Layout.preferredWidth: 75
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                text: "重置"
            }
        }

        Item {
            Layout.columnSpan: 2
            Layout.fillHeight: true
        }
    }
}
