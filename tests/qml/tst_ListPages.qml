import QtQuick
import QtQuick.Controls.Material
import QtTest
import Pelmo
import PelmoTest
import "ItemSearch.js" as Search

Rectangle {
    id: root
    width: 760
    height: 560
    color: Theme.background

    Component {
        id: pendingModelComponent
        PendingFileViewViewModel {}
    }

    Component {
        id: devicesModelComponent
        MyDeviceViewViewModel {}
    }

    Component {
        id: pendingFrame

        PageFrame {
            PendingFileView {
                anchors.fill: parent
                anchors.margins: 12
            }
        }
    }

    Component {
        id: devicesFrame

        PageFrame {
            MyDeviceView {
                anchors.fill: parent
                anchors.margins: 12
            }
        }
    }

    Component {
        id: hostComponent

        PageHost {
            anchors.fill: parent
            toastManager: toasts

            ToastManager {
                id: toasts
            }
        }
    }

    // The page in the window's colours, as the main view shows it; narrower than the window,
    // so that a confirmation opened at the right has room beside it.
    component PageFrame: Rectangle {
        property var viewModel: null
        readonly property Item page: children[0]

        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 560
        color: Theme.background
        Material.theme: Theme.isDark ? Material.Dark : Material.Light
        Component.onCompleted: page.viewModel = Qt.binding(() => viewModel)
    }

    // The two list pages, each with what differs between them.
    readonly property var pages: [
        {tag: "pending", model: pendingModelComponent, frame: pendingFrame, cell: "cancelJob", trigger: "取消打印",
         header: "确定取消打印吗？", content: "此修改将不可逆", loading: "Loading...",
         headers: ["文档名", "提交时间", "操作"]},
        {tag: "devices", model: devicesModelComponent, frame: devicesFrame, cell: "unbindDevice", trigger: "解绑",
         header: "确定取消关联吗？", content: "下次登录时将自动关联", loading: "正在加载...",
         headers: ["名称", "最后一次登录时间", "操作"]}
    ]

    TestCase {
        id: listCase
        name: "ListPages"
        when: windowShown

        // Any warning of a layout or a script fails the case: a broken binding shows as one.
        function init() {
            failOnWarning(/.?/)
        }

        function init_data() {
            return root.pages
        }

        function makePage(data, withRows, width) {
            const model = createTemporaryObject(data.model, root)
            if (withRows) {
                const pending = data.tag === "pending"
                const append = pending ? model.appendFile : model.appendDevice
                append("9007199254740993", pending ? "报告.pdf" : "财务部-PC01", new Date(2026, 11, 17, 9, 30))
                append("9007199254740995", pending ? "合同.docx" : "前台-MacBook", new Date(2026, 11, 16, 14, 5))
            }
            const frame = createTemporaryObject(data.frame, root, {viewModel: model, width: width ?? 560})
            // The layouts size the grid before its rows are made.
            const rows = withRows ? 2 : 0
            tryVerify(() => Search.findAll(frame.page.dataGrid.rowView.contentItem, "gridRow").length === rows, 3000)
            return {model: model, page: frame.page, frame: frame}
        }

        function rowConfirms(page, cell) {
            const rows = Search.findAll(page.dataGrid.rowView.contentItem, "gridRow").sort((a, b) => a.y - b.y)
            return rows.map(row => Search.find(row, cell))
        }

        function test_emptyListShowsTheHeadersAndNoRows(data) {
            const {page} = makePage(data, false)
            compare(Search.textsByX(page.dataGrid.headerRow, "headerText"), data.headers)
            compare(page.dataGrid.rowView.count, 0)
            verify(!page.loadingContainer.overlay.visible)
            if (data.tag === "pending") {
                const help = Search.find(page, "helpTexts")
                verify(help.visible && help.height > 0)
                compare([0, 1, 2].map(i => help.children[i].text),
                        ["点击打印后，文件没出现在这里？", "1、请检查是否选择正确的打印机", "2、请检查您的设备是否存在IP地址冲突"])
                compare(Search.find(page, "pageTitle").text, "待打印文件列表")
            } else {
                compare(Search.find(page, "listTitle").text, "已关联设备列表")
            }
        }

        function test_actionColumnBoundsAndTimeColumnCap(data) {
            const {page} = makePage(data, true)
            const widths = page.dataGrid.columnWidths
            compare(widths[1], 136)
            verify(widths[2] >= 60, widths[2])
            if (data.tag === "pending")
                verify(widths[2] <= 100, widths[2])
            const times = Search.findAll(page.dataGrid.rowView.contentItem, "cellText").filter(
                              cell => cell.font.pixelSize === 12)
            compare(times.length, 2)
            verify(times.every(cell => cell.text.length > 0))
        }

        function test_theTriggerOnlyOpensTheConfirmation(data) {
            const {model, page} = makePage(data, true)
            const confirm = rowConfirms(page, data.cell)[0]
            compare(confirm.trigger.text, data.trigger)
            mouseClick(confirm.trigger)
            tryCompare(confirm.popup, "opened", true, 3000)
            compare(model.sentIds, [])
            compare(Search.find(confirm.popup.contentItem, "popConfirmHeader").text, data.header)
            compare(Search.find(confirm.popup.contentItem, "popConfirmContent").text, data.content)
            // Below the button, at its left edge.
            const popupAt = confirm.popup.contentItem.parent.mapToItem(null, 0, 0)
            const triggerAt = confirm.mapToItem(null, 0, 0)
            compare(popupAt.x, triggerAt.x)
            compare(popupAt.y, triggerAt.y + confirm.trigger.height)
        }

        function test_aConfirmationAtTheWindowsEdgeStaysInside(data) {
            const {page} = makePage(data, true, root.width)
            const confirm = rowConfirms(page, data.cell)[0]
            mouseClick(confirm.trigger)
            tryCompare(confirm.popup, "opened", true, 3000)
            const box = confirm.popup.contentItem.parent
            const at = box.mapToItem(null, 0, 0)
            verify(at.x < confirm.mapToItem(null, 0, 0).x, "moved left")
            verify(at.x + box.width <= root.width, "inside the window")
            compare(at.y, confirm.mapToItem(null, 0, 0).y + confirm.trigger.height)
        }

        function test_confirmSendsTheRowsOwnIdCancelSendsNothing(data) {
            const {model, page} = makePage(data, true)
            const confirms = rowConfirms(page, data.cell)

            mouseClick(confirms[1].trigger)
            tryCompare(confirms[1].popup, "opened", true, 3000)
            mouseClick(Search.find(confirms[1].popup.contentItem, "popConfirmCancel"))
            tryCompare(confirms[1].popup, "visible", false, 3000)
            compare(model.sentIds, [])

            mouseClick(confirms[0].trigger)
            tryCompare(confirms[0].popup, "opened", true, 3000)
            const ok = Search.find(confirms[0].popup.contentItem, "popConfirmOk")
            compare(ok.text, "确定")
            mouseClick(ok)
            // Compared as text made in C++: 2^53 + 1 has no exact script number.
            compare(model.sentIds, ["9007199254740993"])
            tryCompare(confirms[0].popup, "visible", false, 3000)
        }

        function test_theConfirmationWorksFromTheKeyboard(data) {
            const {model, page} = makePage(data, true)
            const confirm = rowConfirms(page, data.cell)[0]
            const ok = Search.find(confirm.popup.contentItem, "popConfirmOk")
            const cancel = Search.find(confirm.popup.contentItem, "popConfirmCancel")
            confirm.trigger.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            tryCompare(confirm.popup, "opened", true, 3000)
            verify(ok.activeFocus, "the pop-up takes the focus on its confirm button")
            keyClick(Qt.Key_Tab)
            verify(cancel.activeFocus, "Tab reaches the cancel button")
            keyClick(Qt.Key_Tab)
            verify(ok.activeFocus, "Tab cycles within the pop-up")
            keyClick(Qt.Key_Backtab)
            verify(cancel.activeFocus, "Shift+Tab cycles back")

            keyClick(Qt.Key_Escape)
            tryCompare(confirm.popup, "visible", false, 3000)
            compare(model.sentIds, [])
            verify(confirm.trigger.activeFocus, "the focus returns to the trigger")

            keyClick(Qt.Key_Return)
            tryCompare(confirm.popup, "opened", true, 3000)
            keyClick(Qt.Key_Return)
            compare(model.sentIds, ["9007199254740993"])
            tryCompare(confirm.popup, "visible", false, 3000)
            verify(confirm.trigger.activeFocus)
        }

        function test_rowsDeletedAfterANewListLeaveNoScriptErrors(data) {
            failOnWarning(/TypeError|ReferenceError/)
            const {model, page} = makePage(data, true)
            model.clearRows()
            compare(page.dataGrid.rowView.count, 0)
            tryVerify(() => Search.findAll(page.dataGrid.rowView.contentItem, "gridRow").length === 0, 3000)
        }

        function test_loadingCoversTheGridWithItsMessage(data) {
            const {model, page} = makePage(data, true)
            const overlay = page.loadingContainer.overlay
            verify(!overlay.visible)
            model.IsLoading = true
            verify(overlay.visible)
            compare(Search.find(overlay, "loadingMessage").text, data.loading)
            verify(Search.find(overlay, "loadingIndicator").running)
            const grid = page.dataGrid.mapToItem(overlay, 0, 0)
            verify(grid.x >= 0 && grid.y >= 0)
            verify(grid.x + page.dataGrid.width <= overlay.width && grid.y + page.dataGrid.height <= overlay.height)
            model.IsLoading = false
            verify(!overlay.visible)
        }

        function test_pageHostActivatesAndHandsTheWindowsToastManager(data) {
            const host = createTemporaryObject(hostComponent, root)
            const first = data.model.createObject(null)
            host.content = first
            verify(host.view !== null)
            compare(first.activations, 1)
            verify(first.ToastManager === host.toastManager)
            // A second visit finds the same manager: one per window.
            const second = data.model.createObject(null)
            host.content = second
            compare(first.deactivations, 1)
            compare(second.activations, 1)
            verify(second.ToastManager === host.toastManager)
            host.content = null
            compare(second.deactivations, 1)
            first.destroy()
            second.destroy()
        }

        function test_screenshots(data) {
            if (screenshotFolder === "")
                skip("PELMO_SCREENSHOT_DIR is not set")
            const {model, page} = makePage(data, true, root.width)
            Search.saveScreenshots(listCase, Theme, screenshotFolder, root, data.tag)
            const confirm = rowConfirms(page, data.cell)[0]
            mouseClick(confirm.trigger)
            tryCompare(confirm.popup, "opened", true, 3000)
            Search.saveScreenshots(listCase, Theme, screenshotFolder, root, data.tag + "-confirm")
            confirm.popup.close()
            tryCompare(confirm.popup, "visible", false, 3000)
            model.IsLoading = true
            // The busy indicator's arc grows from nothing when it starts.
            wait(300)
            Search.saveScreenshots(listCase, Theme, screenshotFolder, root, data.tag + "-loading")
        }
    }

    TestCase {
        id: devicesCase
        name: "MyDeviceView"
        when: windowShown

        // Any warning of a layout or a script fails the case: a broken binding shows as one.
        function init() {
            failOnWarning(/.?/)
        }

        function test_headerShowsCompanyAndUserBeforeTheListLoads() {
            const model = createTemporaryObject(devicesModelComponent, root)
            model.IsLoading = true
            const frame = createTemporaryObject(devicesFrame, root, {viewModel: model})
            const corp = Search.find(frame.page, "corpName")
            const user = Search.find(frame.page, "userName")
            compare(corp.text, "Acme 打印服务")
            compare(user.text, "Zhang - Sales")
            verify(corp.visible && user.visible)
            compare(corp.textFormat, Text.PlainText)
            compare(user.textFormat, Text.PlainText)
            compare(frame.page.dataGrid.rowView.count, 0)
        }
    }
}
