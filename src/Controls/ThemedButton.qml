import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pelmo

// A button in one of the theme's style classes (Theme.classColor). A solid button is filled
// with its class colour and has white text; the others keep the flat background and take the
// class colour for their text. A small button is lower, with a smaller font.
Button {
    id: button

    property string styleClass: ""
    property bool solid: false
    property bool small: false

    readonly property color classColor: styleClass.length > 0 ? Theme.classColor(styleClass) : Theme.primaryColor

    flat: !solid
    font.pixelSize: small ? 12 : 14
    topInset: small ? 2 : 6
    bottomInset: small ? 2 : 6
    leftPadding: small ? 8 : 16
    rightPadding: small ? 8 : 16
    // Material's own button height, so that it stands as high as a plain button beside it.
    implicitHeight: small ? 28 : 48

    // Enter and Return press a focused button as Space does.
    Keys.onReturnPressed: event => pressFromKeyboard(event)
    Keys.onEnterPressed: event => pressFromKeyboard(event)

    function pressFromKeyboard(event) {
        event.accepted = true
        if (enabled)
            clicked()
    }

    Material.background: solid ? classColor : "transparent"
    Material.foreground: solid ? "#FFFFFF" : (styleClass.length > 0 ? classColor : Theme.text)
    Material.elevation: 0
}
