import QtQuick
import QtQuick.Controls

// The page's place in the page host, until its full layout replaces it.
Item {
    property var viewModel: null

    Label {
        objectName: "pageTitle"
        text: "待取件"
        font.pixelSize: 18
    }
}
