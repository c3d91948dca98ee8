import QtQuick
import QtQuick.Controls.Material
import QtTest
import Pelmo
import PelmoTest
import "ItemSearch.js" as Search

Item {
    id: root
    width: 760
    height: 560

    Component {
        id: modelComponent
        PrintersViewViewModel {}
    }

    Component {
        id: frameComponent

        Rectangle {
            property alias page: page
            property alias viewModel: page.viewModel

            anchors.fill: parent
            color: Theme.background
            Material.theme: Theme.isDark ? Material.Dark : Material.Light

            PrintersView {
                id: page
                anchors.fill: parent
                anchors.margins: 12
            }
        }
    }

    TestCase {
        id: printersCase
        name: "PrintersView"
        when: windowShown

        // Any warning of a layout or a script fails the case: a broken binding shows as one.
        function init() {
            failOnWarning(/.?/)
        }

        // A page over three printers: one to add, one already added, one in neither state.
        function makePage() {
            const model = createTemporaryObject(modelComponent, root)
            model.appendPrinter("Office", "127.0.0.5", 0)
            model.appendPrinter("Lobby", "127.0.0.6", 1)
            model.appendPrinter("Store", "127.0.0.7", 2)
            const frame = createTemporaryObject(frameComponent, root, {viewModel: model})
            // The layouts size the grid before its rows are made.
            tryVerify(() => Search.findAll(frame.page.dataGrid.rowView.contentItem, "gridRow").length === 3, 3000)
            return {model: model, page: frame.page, frame: frame}
        }

        // The visible action buttons of each row, top to bottom, by objectName.
        function rowButtons(page) {
            const rows = Search.findAll(page.dataGrid.rowView.contentItem, "gridRow").sort((a, b) => a.y - b.y)
            return rows.map(row => ["addButton", "viewButton"].filter(name => Search.find(row, name).visible))
        }

        function buttonOfRow(page, index, name) {
            const rows = Search.findAll(page.dataGrid.rowView.contentItem, "gridRow").sort((a, b) => a.y - b.y)
            return Search.find(rows[index], name)
        }

        function test_statusChoosesTheRowsButtonAndItsParameter() {
            const {model, page} = makePage()
            compare(Search.textsByX(page.dataGrid.headerRow, "headerText"), ["名称", "操作"])
            compare(rowButtons(page), [["addButton"], ["viewButton"], []])
            const names = Search.findAll(page.dataGrid.rowView.contentItem, "cellText").filter(cell => cell.visible)
                               .map(cell => cell.text)
            compare(names.sort(), ["\\\\127.0.0.5\\Office", "\\\\127.0.0.6\\Lobby", "\\\\127.0.0.7\\Store"])

            mouseClick(buttonOfRow(page, 0, "addButton"))
            compare(model.addRequests, ["\\\\127.0.0.5\\Office"])
            mouseClick(buttonOfRow(page, 1, "viewButton"))
            compare(model.addRequests, ["\\\\127.0.0.5\\Office", "Lobby"])
        }

        function test_macHelpHiddenUntilAskedThenFollowsTheAddress() {
            const {model, page} = makePage()
            const help = Search.find(page, "macHelp")
            verify(!help.visible)
            model.MacPrinterUri = "smb://127.0.0.5/Office"
            model.ShowMacHelp = true
            verify(help.visible)
            const uri = Search.find(help, "macPrinterUri")
            compare(uri.text, "smb://127.0.0.5/Office")
            model.MacPrinterUri = "<b>smb://127.0.0.6/Lobby</b>"
            compare(uri.text, "<b>smb://127.0.0.6/Lobby</b>")
            // Selectable for copying, never edited, never read as markup.
            for (const name of ["macHelpIntro", "macPrinterUri", "macHelpSmb"]) {
                const text = Search.find(help, name)
                verify(text.readOnly && text.selectByMouse, name)
                compare(text.textFormat, TextEdit.PlainText, name)
            }
            compare(Search.find(help, "macHelpIntro").text, "MacOS系统，请点击下方链接，按教程添加打印机")
            compare(Search.find(help, "macHelpSmb").text, "如果您选择SMB方式，请复制前面的打印机地址")
            const link = Search.find(help, "macHelpLink")
            compare(link.text, "添加打印机教程")
            mouseClick(link)
            compare(model.helpPageRuns, 1)
        }

        function test_titlesAndNoWindowsRowElsewhere() {
            const {page} = makePage()
            compare(Search.find(page, "pageTitle").text, "打印机列表")
            compare(Search.find(page, "pageHint").text, "打印时别选错哦")
            const windowsRow = Search.find(page, "windowsButtons")
            compare(windowsRow.active, Qt.platform.os === "windows")
            if (Qt.platform.os !== "windows")
                compare(windowsRow.item, null)
        }

        // WCAG's contrast ratio of two opaque colours.
        function contrast(a, b) {
            const channel = c => c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4)
            const luminance = c => 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b)
            const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x)
            return (light + 0.05) / (dark + 0.05)
        }

        function test_theHintKeepsItsGreenInLightAndReadsInDark() {
            const saved = Theme.variant
            const {page} = makePage()
            const hint = Search.find(page, "pageHint")
            Theme.variant = Theme.light
            verify(Qt.colorEqual(hint.color, "#008000"))
            Theme.variant = Theme.dark
            const ratio = contrast(hint.color, Theme.background)
            Theme.variant = saved
            verify(ratio >= 4.5, "contrast " + ratio)
        }

        function test_screenshots() {
            if (screenshotFolder === "")
                skip("PELMO_SCREENSHOT_DIR is not set")
            const {model, frame} = makePage()
            model.MacPrinterUri = "smb://127.0.0.5/Office"
            model.ShowMacHelp = true
            Search.saveScreenshots(printersCase, Theme, screenshotFolder, frame, "printers")
        }
    }
}
