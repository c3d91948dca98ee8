import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pelmo

// One toast or notification: its kind's colour, an optional icon and close button, the text
// as plain text (it may come from the service or a printer).
Rectangle {
    id: card

    // A map of NoticeQueue::items.
    required property var notice
    signal closeRequested(int id)

    readonly property color kindColor: notice.kind === "Error" ? Theme.errorColor
                                     : notice.kind === "Warning" ? Theme.warningColor
                                     : notice.kind === "Success" ? Theme.successColor
                                     : Theme.informationColor
    readonly property bool light: notice.styleClass === "Light"

    width: Math.min(300, row.implicitWidth + 24)
    implicitHeight: row.implicitHeight + 16
    radius: 6
    color: light ? Qt.rgba(kindColor.r, kindColor.g, kindColor.b, Theme.isDark ? 0.25 : 0.1) : Theme.cardBackground
    border.color: light ? kindColor : Theme.cardBorder

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 8
        anchors.leftMargin: 12
        spacing: 8
        Rectangle {
            visible: card.notice.showIcon
            implicitWidth: 8
            implicitHeight: 8
            radius: 4
            color: card.kindColor
            Layout.alignment: Qt.AlignVCenter
        }
        Label {
            objectName: "noticeText"
            text: card.notice.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.text
            Layout.maximumWidth: 240
        }
        ToolButton {
            objectName: "noticeClose"
            visible: card.notice.showClose
            text: "×"
            implicitWidth: 24
            implicitHeight: 24
            onClicked: card.closeRequested(card.notice.id)
        }
    }
}
