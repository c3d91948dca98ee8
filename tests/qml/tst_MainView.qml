import QtQuick
import QtTest
import Pelmo
import PelmoTest

Item {
    id: root
    width: 640
    height: 530

    Component {
        id: viewComponent
        MainView {
            anchors.fill: parent
        }
    }
    Component {
        id: modelComponent
        FakeMainViewModel {}
    }
    Component {
        id: filesComponent
        PendingFileViewViewModel {}
    }
    Component {
        id: probeComponent
        ViewModelProbeViewModel {}
    }
    Component {
        id: fakeHostComponent
        QtObject {
            property bool isModalOpen: false
        }
    }
    Component {
        id: toggleComponent
        ThemeToggle {}
    }

    function findByName(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const children = item.children || []
        for (let i = 0; i < children.length; ++i) {
            const found = findByName(children[i], name)
            if (found)
                return found
        }
        if (item.contentItem && item.contentItem !== item) {
            const inContent = findByName(item.contentItem, name)
            if (inContent)
                return inContent
        }
        return null
    }

    function findAllByName(item, name, into) {
        if (!item)
            return into
        if (item.objectName === name && into.indexOf(item) < 0)
            into.push(item)
        const children = item.children || []
        for (let i = 0; i < children.length; ++i)
            findAllByName(children[i], name, into)
        if (item.contentItem && item.contentItem !== item)
            findAllByName(item.contentItem, name, into)
        return into
    }

    function createView(model, host) {
        return mainCase.createTemporaryObject(viewComponent, root, {viewModel: model, dialogHost: host ?? null})
    }

    TestCase {
        id: mainCase
        name: "MainView"
        when: windowShown

        // Any warning of a layout or a script fails the case: a broken binding shows as one.
        function init() {
            failOnWarning(/.?/)
        }

        function test_loadedWithoutSignInOpensTheSignInOnce() {
            const model = createTemporaryObject(modelComponent, root)
            const view = createView(model)
            compare(model.loginRequests, [""])
            verify(model.NotificationManager !== null)
            verify(view.effectiveNotificationManager === model.NotificationManager)
        }

        function test_loadedWhileSignedInOpensNothing() {
            const model = createTemporaryObject(modelComponent, root)
            model.IsLogin = true
            createView(model)
            compare(model.loginRequests, [])
        }

        function test_collapsingHidesTheTitleAndFooterTextButKeepsIcons() {
            const model = createTemporaryObject(modelComponent, root)
            model.IsLogin = true
            const view = createView(model)
            const title = findByName(view, "menuTitle")
            const footerText = findByName(view, "feedbackText")
            verify(title.visible)
            verify(footerText.visible)
            const wide = view.menu.width

            mousePress(findByName(view, "logo"), 5, 5)
            mouseRelease(findByName(view, "logo"), 5, 5)
            verify(model.IsCollapsed)
            verify(!title.visible)
            tryVerify(() => !footerText.visible)
            verify(findByName(view, "feedbackIcon").visible)
            const icons = findAllByName(view, "entryIcon", [])
            compare(icons.length, 5)
            verify(icons.every(icon => icon.visible && icon.path.length > 0))
            tryVerify(() => view.menu.width < wide)

            mousePress(findByName(view, "logo"), 5, 5)
            verify(!model.IsCollapsed)
            verify(title.visible)
        }

        function test_onlyAnEntryWithStatusShowsATag() {
            const model = createTemporaryObject(modelComponent, root)
            model.IsLogin = true
            const view = createView(model)
            const headers = findAllByName(view, "entryHeader", []).map(h => h.text)
            const tags = findAllByName(view, "entryTag", [])
            compare(headers.length, 5)
            compare(tags.length, 5)
            for (let i = 0; i < tags.length; ++i)
                compare(tags[i].visible, headers[i] === "扫描文件", headers[i])
        }

        function test_choosingAnEntrySelectsItAndRunsItsCommand() {
            const model = createTemporaryObject(modelComponent, root)
            model.IsLogin = true
            const view = createView(model)
            const entries = view.menu.entries
            const first = model.Menus.MenuItems[0]
            view.menu.choose(first)
            compare(model.Menus.SelectedMenuItem, first)
            verify(entries.itemAt(0).highlighted)
            verify(!entries.itemAt(1).highlighted)
            compare(findAllByName(entries.itemAt(0), "entryIcon", [])[0].color, Theme.blue5)

            mouseClick(findByName(view, "feedbackButton"))
            compare(model.feedbackRuns, 1)
        }

        function test_theMenuIsUsableFromTheKeyboardInOrder() {
            const model = createTemporaryObject(modelComponent, root)
            model.IsLogin = true
            const view = createView(model)
            const logo = findByName(view, "logo")
            const entries = view.menu.entries
            const items = model.Menus.MenuItems

            logo.forceActiveFocus(Qt.TabFocusReason)
            verify(findByName(view, "logoFocusMark").visible)
            keyClick(Qt.Key_Space)
            verify(model.IsCollapsed)
            keyClick(Qt.Key_Return)
            verify(!model.IsCollapsed)

            for (let i = 0; i < entries.count; ++i) {
                keyClick(Qt.Key_Tab)
                const entry = entries.itemAt(i)
                verify(entry.activeFocus, "entry " + i + " has the focus")
                compare(entry.background.border.width, 2, "entry " + i + " shows the focus mark")
            }
            verify(!findByName(view, "logoFocusMark").visible)
            keyClick(Qt.Key_Return)
            compare(model.Menus.SelectedMenuItem, items[entries.count - 1])
            keyClick(Qt.Key_Backtab)
            keyClick(Qt.Key_Space)
            compare(model.Menus.SelectedMenuItem, items[entries.count - 2])
            compare(entries.itemAt(entries.count - 1).background.border.width, 0)

            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Tab)
            verify(findByName(view, "feedbackButton").activeFocus)
            keyClick(Qt.Key_Return)
            compare(model.feedbackRuns, 1)
        }

        function test_blurFollowsTheModalState() {
            const model = createTemporaryObject(modelComponent, root)
            model.IsLogin = true
            const host = createTemporaryObject(fakeHostComponent, root)
            const view = createView(model, host)
            const blur = findByName(view, "blur")
            verify(!view.blurred)
            verify(!blur.visible)
            host.isModalOpen = true
            verify(view.blurred)
            verify(blur.visible)
            compare(blur.radius, 10)
            host.isModalOpen = false
            verify(!blur.visible)
        }

        function test_everyContentChangeBuildsANewPage() {
            const model = createTemporaryObject(modelComponent, root)
            model.IsLogin = true
            const view = createView(model)
            const first = filesComponent.createObject(null)
            model.setContent(first)
            const firstView = view.pageHost.view
            verify(firstView !== null)
            compare(first.activations, 1)
            verify(first.ToastManager === view.toastManager)

            const second = filesComponent.createObject(null)
            model.setContent(second)
            verify(view.pageHost.view !== null)
            verify(view.pageHost.view !== firstView)
            compare(first.deactivations, 1)
            compare(second.activations, 1)

            model.setContent(probeComponent.createObject(null))
            compare(view.pageHost.view.text, "Not Found: Probe")
            compare(second.deactivations, 1)

            model.setContent(null)
            compare(view.pageHost.view, null)
        }
    }

    TestCase {
        name: "ThemeToggle"
        when: windowShown

        // Any warning of a layout or a script fails the case: a broken binding shows as one.
        function init() {
            failOnWarning(/.?/)
        }

        function test_threeClicksReturnToFollowingTheSystem() {
            const toggle = createTemporaryObject(toggleComponent, root)
            compare(Theme.variant, Theme.followSystem)
            compare(Theme.isDark, SystemTheme.dark)
            mouseClick(toggle)
            compare(Theme.variant, Theme.light)
            verify(!Theme.isDark)
            mouseClick(toggle)
            compare(Theme.variant, Theme.dark)
            verify(Theme.isDark)
            mouseClick(toggle)
            compare(Theme.variant, Theme.followSystem)
        }
    }
}
