import QtQuick
import QtQuick.Controls
import Pelmo

// Shows the page of the view model in `content`. Every change of content builds a new page,
// also for the same kind of page again: the old page's view model is deactivated and its view
// destroyed, the new view is bound to the new view model and the view model activated.
Item {
    id: host

    property var content: null
    // Handed to every page view model that takes toasts.
    property var toastManager: null

    property Item view: null
    property var shownModel: null

    onContentChanged: rebuild()
    Component.onCompleted: rebuild()
    Component.onDestruction: release()

    function release() {
        if (shownModel)
            PageActivation.deactivate(shownModel)
        shownModel = null
        if (view) {
            view.destroy()
            view = null
        }
    }

    function rebuild() {
        release()
        const model = content
        if (!model)
            return
        shownModel = model
        const url = ViewLocator.viewUrl(model)
        if (url == "") {
            view = notFound.createObject(host, {text: ViewLocator.notFoundText(model)})
            return
        }
        const component = Qt.createComponent(url)
        if (component.status !== Component.Ready) {
            console.warn("Page not built:", component.errorString())
            return
        }
        view = component.createObject(host, {viewModel: model, width: Qt.binding(() => host.width),
                                             height: Qt.binding(() => host.height)})
        PageActivation.activate(model, toastManager)
    }

    Component {
        id: notFound
        Label {
            objectName: "notFound"
            textFormat: Text.PlainText
        }
    }
}
