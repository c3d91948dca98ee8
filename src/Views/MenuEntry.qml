import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pelmo

// One entry of the navigation menu: its icon (blue while highlighted), its header and, while
// its Status is not null, a red tag with the status text. Reached with Tab, chosen with
// Enter or Space, marked while it has the keyboard focus.
ItemDelegate {
    id: entry

    required property var modelData
    property bool collapsed: false

    readonly property bool hasTag: modelData.HasStatus

    visible: !modelData.IsSeparator
    height: modelData.IsSeparator ? 0 : implicitHeight
    leftPadding: 6
    rightPadding: 4
    focusPolicy: Qt.StrongFocus
    activeFocusOnTab: !modelData.IsSeparator
    ToolTip.visible: hovered
    ToolTip.delay: Theme.toolTipDelay
    ToolTip.text: modelData.MenuHeader
    Accessible.name: modelData.MenuHeader
    Accessible.role: Accessible.MenuItem

    Keys.onReturnPressed: event => choose(event)
    Keys.onEnterPressed: event => choose(event)

    function choose(event) {
        event.accepted = true
        clicked()
    }

    background: Rectangle {
        radius: 4
        color: entry.highlighted ? Theme.highlight : entry.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.12) : "transparent"
        border.width: entry.visualFocus ? 2 : 0
        border.color: Theme.focusMark
    }

    contentItem: RowLayout {
        spacing: 8
        IconPath {
            objectName: "entryIcon"
            Layout.alignment: Qt.AlignVCenter
            path: IconNameToPathConverter.convert(entry.modelData.MenuIconName) ?? ""
            color: entry.highlighted ? Theme.blue5 : Theme.grey5
        }
        RowLayout {
            visible: !entry.collapsed
            Layout.fillWidth: true
            spacing: Theme.spacingExtraTight
            Label {
                objectName: "entryHeader"
                text: entry.modelData.MenuHeader
                textFormat: Text.PlainText
                color: entry.highlighted ? Theme.blue5 : Theme.text
                Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
            }
            Label {
                objectName: "entryTag"
                visible: entry.hasTag
                leftPadding: 3
                rightPadding: 3
                topPadding: 1
                bottomPadding: 1
                text: entry.modelData.Status ?? ""
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: Theme.red5
                background: Rectangle {
                    radius: 3
                    color: Qt.rgba(Theme.red5.r, Theme.red5.g, Theme.red5.b, 0.15)
                    border.color: Theme.red5
                }
            }
            Item {
                Layout.fillWidth: true
            }
        }
    }
}
