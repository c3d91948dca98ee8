import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Window
import Pelmo

// The main window: system decorations, the theme toggle at the top right of the content,
// the main view, its notifications and its modal overlay. Closing it only hides it, or
// minimises it when no tray could bring it back.
ApplicationWindow {
    id: window

    // A MainViewModel.
    required property var viewModel
    // Whether a tray icon can show the window again; without one, closing minimises.
    property bool trayAvailable: false
    // The window's own resize handles: on Linux only.
    property bool resizeHandlesShown: Qt.platform.os === "linux"

    readonly property alias notificationManager: notifications
    readonly property alias dialogHost: overlay
    readonly property alias mainView: mainView

    width: 640
    height: 530
    // Every page is laid out for the window's first size: it is the smallest that keeps
    // each of them whole.
    minimumWidth: 640
    minimumHeight: 530
    x: Math.max(0, (Screen.width - width) / 2)
    y: Math.max(0, (Screen.height - height) / 2)
    title: "汀岚栖禾"
    // No maximise and no full screen: a hint the window manager may ignore.
    flags: Qt.Window | Qt.WindowTitleHint | Qt.WindowSystemMenuHint | Qt.WindowMinimizeButtonHint
           | Qt.WindowCloseButtonHint
    color: Theme.background
    Material.theme: Theme.isDark ? Material.Dark : Material.Light
    Material.accent: Theme.blue5

    onClosing: close => {
        close.accepted = false
        if (window.trayAvailable) {
            window.hide()
        } else {
            console.info("No system tray: the main window is minimised instead of hidden")
            window.showMinimized()
        }
    }

    // "退出" lives in the tray menu, which may be missing: the quit shortcut does the same.
    // One sequence only: the platform's Quit key is Ctrl+Q too on Linux, and a shortcut that
    // lists the same keys twice is ambiguous and never fires ("Ctrl" is Command on macOS).
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }

    WindowNotificationManager {
        id: notifications
        maxItems: 3
    }

    OverlayDialogHost {
        id: overlay
    }

    MainView {
        id: mainView
        anchors.fill: parent
        anchors.margins: 2
        viewModel: window.viewModel
        notificationManager: notifications
        dialogHost: overlay
    }

    Row {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 4
        anchors.rightMargin: 8
        height: 32
        ThemeToggle {
            objectName: "themeToggle"
        }
    }

    NotificationHost {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 40
        anchors.rightMargin: 12
        manager: notifications
    }

    OverlayHost {
        host: overlay
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.width: 2
        border.color: Theme.windowBorder
    }

    ResizeHandles {
        objectName: "resizeHandles"
        visible: window.resizeHandlesShown
        anchors.fill: parent
        target: window
    }
}
