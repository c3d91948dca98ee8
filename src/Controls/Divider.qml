import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pelmo

// A horizontal rule carrying a text, either near its left end or in its middle.
Item {
    id: divider

    property string text: ""
    // Qt.AlignLeft or Qt.AlignHCenter.
    property int textAlignment: Qt.AlignHCenter
    property alias font: label.font
    property color lineColor: Qt.rgba(Theme.grey5.r, Theme.grey5.g, Theme.grey5.b, 0.5)

    readonly property alias label: label

    implicitWidth: label.implicitWidth + 2 * leadingRule.Layout.preferredWidth + 2 * row.spacing
    implicitHeight: label.implicitHeight + 16

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 12

        Rectangle {
            id: leadingRule
            Layout.preferredWidth: 24
            Layout.fillWidth: divider.textAlignment !== Qt.AlignLeft
            Layout.preferredHeight: 1
            color: divider.lineColor
        }
        Label {
            id: label
            objectName: "dividerText"
            text: divider.text
            textFormat: Text.PlainText
        }
        Rectangle {
            Layout.preferredWidth: leadingRule.Layout.preferredWidth
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: divider.lineColor
        }
    }
}
