import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
// The package ships this module without its plugin's type description.
// qmllint disable import
import Qt5Compat.GraphicalEffects
// qmllint enable import
import Pelmo

// The main view: the navigation menu in a card, the page host beside it, everything blurred
// while the window's overlay shows a modal dialog.
Item {
    id: view

    // A MainViewModel: Menus, Content, FooterText, IsCollapsed, IsLogin, Feedback, ShowLogin.
    property var viewModel: null
    // The window's managers; the view falls back to its own notification manager.
    property var notificationManager: null
    property var dialogHost: null

    // Made only when the window hands the view none: a window has one manager of each kind,
    // which its dialogs find and share.
    property var ownNotifications: null
    readonly property var effectiveNotificationManager: notificationManager ? notificationManager : ownNotifications
    readonly property bool blurred: !!dialogHost && dialogHost.isModalOpen
    readonly property int blurRadius: blurred ? 10 : 0
    readonly property alias menu: menu
    readonly property alias pageHost: pageHost
    readonly property alias toastManager: toasts

    Component {
        id: ownNotificationsComponent
        WindowNotificationManager {
            maxItems: 3
        }
    }

    ToastManager {
        id: toasts
        maxItems: 3
    }

    Component.onCompleted: {
        if (!notificationManager)
            ownNotifications = ownNotificationsComponent.createObject(view)
        if (!viewModel)
            return
        viewModel.NotificationManager = effectiveNotificationManager
        if (dialogHost)
            viewModel.DialogHost = dialogHost
        // Nobody signed in yet: open the sign-in (an empty text: no page asked for it).
        if (!viewModel.IsLogin)
            viewModel.ShowLogin("")
    }

    RowLayout {
        id: content
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: menu.implicitWidth + 16
            color: Theme.cardBackground
            border.color: Theme.cardBorder
            radius: 6

            NavigationMenu {
                id: menu
                objectName: "menu"
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.topMargin: 4
                anchors.rightMargin: 8
                anchors.bottomMargin: 4
                viewModel: view.viewModel
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            PageHost {
                id: pageHost
                objectName: "pageHost"
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.topMargin: 36
                anchors.rightMargin: 12
                anchors.bottomMargin: 12
                content: view.viewModel ? view.viewModel.Content : null
                toastManager: toasts
            }

        }
    }

    // Above the window's pop-ups, so that the sign-in dialog's toasts show over it unblurred.
    ToastHost {
        parent: view.Overlay.overlay
        x: parent ? (parent.width - width) / 2 : 0
        y: 40
        z: 1000
        manager: toasts
    }

    // Drawn over the sharp content only while blurred; a renderer without shader effects
    // (the software one) leaves the content sharp.
    GaussianBlur {
        objectName: "blur"
        anchors.fill: content
        source: content
        radius: view.blurRadius
        samples: 2 * view.blurRadius + 1
        visible: view.blurred
    }
}
