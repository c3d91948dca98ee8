import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pelmo

// Draws an OverlayDialogHost's dialog as a modal pop-up in the middle of the window, with the
// title the host was given; the close button and a click outside only where the dialog's
// options allow them.
Popup {
    id: overlay

    property var host: null
    readonly property var dialogViewModel: host ? host.viewModel : null

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 16
    closePolicy: host && host.closeOnClickOutside ? Popup.CloseOnPressOutside | Popup.CloseOnEscape
                                                  : Popup.NoAutoClose

    // The style's veil is light in both themes, which turns a dark window light grey.
    Overlay.modal: Rectangle {
        objectName: "modalVeil"
        color: Theme.isDark ? Theme.overlayShade : Material.backgroundDimColor
    }

    Connections {
        target: overlay.host
        function onCurrentChanged() {
            overlay.present()
        }
    }

    function present() {
        const loader = frame.loader
        loader.active = false
        const model = dialogViewModel
        if (!host || !host.isModalOpen || !model) {
            close()
            return
        }
        const url = ViewLocator.dialogUrl(model)
        if (url != "")
            loader.setSource(url, {viewModel: model})
        loader.active = true
        open()
    }

    onClosed: {
        // Closed by a click outside or Escape while the host still shows the dialog.
        if (host && host.isModalOpen)
            host.dismiss(true)
    }

    // Declared as a property, not in place: the tools defer the content item's creation,
    // which names inside it would defeat.
    property DialogFrame frame: DialogFrame {
        host: overlay.host
    }
    contentItem: frame

    // The title, the close button where the dialog allows it, and the dialog's layout.
    component DialogFrame: ColumnLayout {
        id: dialogFrame

        property var host: null
        readonly property alias loader: loader

        spacing: 12
        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "dialogTitle"
                text: dialogFrame.host ? dialogFrame.host.title : ""
                textFormat: Text.PlainText
                font.pixelSize: Theme.h6Size
                font.weight: Font.DemiBold
                Layout.fillWidth: true
            }
            ToolButton {
                objectName: "dialogClose"
                visible: !!dialogFrame.host && dialogFrame.host.showCloseButton
                text: "×"
                onClicked: dialogFrame.host.dismiss(false)
            }
        }
        Loader {
            id: loader
            objectName: "dialogContent"
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
