pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pelmo

// The collapsible navigation menu: a logo that collapses and expands it, the entries of
// Menus.MenuItems, and the feedback button at the foot.
Item {
    id: menu

    property var viewModel: null

    readonly property bool collapsed: !!viewModel && viewModel.IsCollapsed
    readonly property var menuViewModel: viewModel ? viewModel.Menus : null
    readonly property alias titleItem: title
    readonly property alias footerButton: footer
    readonly property alias entries: entries

    function toggleCollapsed() {
        if (viewModel)
            viewModel.IsCollapsed = !viewModel.IsCollapsed
    }

    function choose(entry) {
        if (!menuViewModel || !entry)
            return
        menuViewModel.SelectedMenuItem = entry
        entry.ActivateCommand.execute()
    }

    implicitWidth: collapsed ? 40 : 130

    ColumnLayout {
        anchors.fill: parent
        spacing: 2

        RowLayout {
            Layout.leftMargin: 6
            Layout.topMargin: 20
            Layout.rightMargin: 8
            Layout.bottomMargin: 8
            Layout.alignment: Qt.AlignLeft
            spacing: 0

            Rectangle {
                id: logo
                objectName: "logo"
                readonly property string actionText: menu.collapsed ? "展开菜单" : "收起菜单"
                color: "#00FFFFFF"
                implicitWidth: 30
                implicitHeight: 30
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: actionText
                Accessible.onPressAction: menu.toggleCollapsed()
                ToolTip.visible: logoHover.hovered
                ToolTip.delay: Theme.toolTipDelay
                ToolTip.text: actionText
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                        event.accepted = true
                        menu.toggleCollapsed()
                    }
                }
                HoverHandler {
                    id: logoHover
                }
                Image {
                    anchors.fill: parent
                    source: "qrc:/Pelmo/Assets/pelmo.ico"
                    sourceSize.width: 30
                    fillMode: Image.PreserveAspectFit
                }
                Rectangle {
                    objectName: "logoFocusMark"
                    anchors.fill: parent
                    anchors.margins: -2
                    radius: 4
                    color: "transparent"
                    border.width: 2
                    border.color: Theme.focusMark
                    visible: logo.activeFocus
                }
                TapHandler {
                    gesturePolicy: TapHandler.DragThreshold
                    onPressedChanged: if (pressed) menu.toggleCollapsed()
                }
            }
            Label {
                id: title
                objectName: "menuTitle"
                text: "汀岚栖禾"
                visible: !menu.collapsed
                Layout.leftMargin: 6
                Layout.alignment: Qt.AlignVCenter
                font.pixelSize: Theme.h6Size
                font.weight: Font.DemiBold
                color: Theme.text
            }
        }

        Column {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 2
            clip: true

            Repeater {
                id: entries
                objectName: "menuEntries"
                model: menu.menuViewModel ? menu.menuViewModel.MenuItems : []
                delegate: MenuEntry {
                    width: parent ? parent.width : 0
                    collapsed: menu.collapsed
                    highlighted: !!menu.menuViewModel && menu.menuViewModel.SelectedMenuItem === modelData
                    onClicked: menu.choose(modelData)
                }
            }
        }

        Button {
            id: footer
            objectName: "feedbackButton"
            Layout.fillWidth: true
            flat: true
            font.weight: 400
            text: menu.viewModel ? (menu.viewModel.FooterText ?? "") : ""
            icon.source: ""
            ToolTip.visible: hovered
            ToolTip.delay: Theme.toolTipDelay
            ToolTip.text: "反馈"
            Accessible.name: "反馈"
            Keys.onReturnPressed: footer.clicked()
            Keys.onEnterPressed: footer.clicked()
            onClicked: if (menu.viewModel) menu.viewModel.Feedback.execute()
            // Icon and text side by side in the middle of the button.
            contentItem: RowLayout {
                spacing: Theme.spacingExtraTight
                Item {
                    Layout.fillWidth: true
                }
                IconPath {
                    objectName: "feedbackIcon"
                    Layout.alignment: Qt.AlignVCenter
                    path: IconNameToPathConverter.convert("VeylIconCustomerSupport") ?? ""
                    color: Theme.grey5
                }
                Label {
                    objectName: "feedbackText"
                    text: footer.text
                    textFormat: Text.PlainText
                    visible: text.length > 0
                    color: Theme.secondaryText
                }
                Item {
                    Layout.fillWidth: true
                }
            }
        }
    }
}
