import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pelmo

// The three-state theme toggle: each click moves the application's variant one step in the
// cycle follow the system, light, dark; the icon shows the current step.
ToolButton {
    id: toggle

    readonly property int variant: Theme.variant

    implicitWidth: 32
    implicitHeight: 32
    ToolTip.visible: hovered
    ToolTip.delay: Theme.toolTipDelay
    ToolTip.text: variant === Theme.light ? "浅色" : variant === Theme.dark ? "深色" : "跟随系统"
    // The button shows only an icon: its name says what it does and the current step.
    Accessible.name: "切换主题：" + ToolTip.text
    Keys.onReturnPressed: toggle.clicked()
    Keys.onEnterPressed: toggle.clicked()

    onClicked: Theme.nextVariant()

    contentItem: IconPath {
        path: IconNameToPathConverter.convert(toggle.variant === Theme.light ? "VeylIconSun"
                                              : toggle.variant === Theme.dark ? "VeylIconMoon"
                                              : "VeylIconDesktop") ?? ""
        color: Theme.text
    }
}
