pragma Singleton
import QtQuick
import Pelmo

// The application's theme: the requested variant (follow the system, light, dark; never
// saved) and the colours and sizes the layouts name.
QtObject {
    id: theme

    readonly property int followSystem: 0
    readonly property int light: 1
    readonly property int dark: 2

    property int variant: followSystem
    readonly property bool isDark: variant === dark || (variant === followSystem && SystemTheme.dark)

    // The toggle's cycle: follow the system, light, dark, follow the system.
    function nextVariant() {
        variant = (variant + 1) % 3
    }

    readonly property color background: isDark ? "#17171A" : "#FFFFFF"
    readonly property color cardBackground: isDark ? "#222226" : "#FFFFFF"
    readonly property color cardBorder: isDark ? "#3A3A40" : "#E5E6EB"
    readonly property color text: isDark ? "#F2F3F5" : "#1D2129"
    readonly property color secondaryText: isDark ? "#A9AEB8" : "#4E5969"
    readonly property color grey5: isDark ? "#A9AEB8" : "#86909C"
    readonly property color blue5: isDark ? "#4C8DFF" : "#165DFF"
    readonly property color red5: isDark ? "#F76965" : "#F53F3F"
    readonly property color highlight: isDark ? "#2A3550" : "#E8F3FF"
    readonly property color windowBorder: "#FFD6A5"
    readonly property color overlayShade: isDark ? "#99000000" : "#66000000"

    readonly property color informationColor: blue5
    readonly property color successColor: isDark ? "#27C346" : "#00B42A"
    readonly property color warningColor: isDark ? "#FF9626" : "#FF7D00"
    readonly property color errorColor: red5

    // The style classes of buttons and labels: Primary, Secondary, Tertiary, Success, Warning,
    // Danger and Info; any other name gets the plain text colour.
    readonly property color primaryColor: blue5
    readonly property color secondaryColor: isDark ? "#C9CDD4" : "#4E5969"
    readonly property color tertiaryColor: isDark ? "#A9AEB8" : "#86909C"
    readonly property color infoColor: isDark ? "#3C7EFF" : "#0E42D2"

    function classColor(styleClass) {
        switch (styleClass) {
        case "Primary": return primaryColor
        case "Secondary": return secondaryColor
        case "Tertiary": return tertiaryColor
        case "Success": return successColor
        case "Warning": return warningColor
        case "Danger": return errorColor
        case "Info": return infoColor
        default: return text
        }
    }

    // The pale blues of the dialogs' backgrounds, lightest first.
    readonly property color lightBlue0: isDark ? "#1A2433" : "#E8F7FF"
    readonly property color lightBlue1: isDark ? "#1F3047" : "#C3E7FE"
    readonly property color lightBlue2: isDark ? "#24395A" : "#9FD4FD"

    // The keyboard focus mark of controls that draw their own background.
    readonly property color focusMark: blue5
    // How long the pointer rests before a tooltip shows: the desktop toolkits' usual delay.
    readonly property int toolTipDelay: 700

    readonly property int spacingExtraTight: 4
    readonly property int h2Size: 26
    readonly property int h6Size: 15
}
