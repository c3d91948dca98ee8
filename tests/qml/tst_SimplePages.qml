import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtTest
import Pelmo
import PelmoTest

Item {
    id: root
    width: 640
    height: 530

    // The page area as the page host gives it, on the window's background in the theme.
    Rectangle {
        id: frame
        width: 500
        height: 480
        color: Theme.background
        Material.theme: Theme.isDark ? Material.Dark : Material.Light
        Material.accent: Theme.blue5
    }

    Component {
        id: scanModel
        FakeScanViewModel {}
    }
    Component {
        id: scanPage
        ScanView {
            anchors.fill: parent
        }
    }
    Component {
        id: settingsModel
        FakeSettingsViewModel {}
    }
    Component {
        id: settingsPage
        SettingsView {
            anchors.fill: parent
        }
    }
    Component {
        id: feedbackModel
        FakeFeedbackViewModel {}
    }
    Component {
        id: feedbackPage
        FeedbackView {
            anchors.fill: parent
        }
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

    function findByName(item, name) {
        return findAllByName(item, name, [])[0] ?? null
    }

    function shoot(testCase, item, name) {
        const saved = Theme.variant
        Theme.variant = Theme.light
        testCase.waitForRendering(item)
        testCase.grabImage(item).save(screenshotFolder + "/" + name + "-light.png")
        Theme.variant = Theme.dark
        testCase.waitForRendering(item)
        testCase.grabImage(item).save(screenshotFolder + "/" + name + "-dark.png")
        Theme.variant = saved
    }

    TestCase {
        id: scan
        name: "ScanView"
        when: windowShown

        // Any warning of a layout or a script fails the case: a broken binding shows as one.
        function init() {
            failOnWarning(/.?/)
        }

        function test_stepsReadOneTwoThreeFiveSixOnThePalePanelOnly() {
            const model = createTemporaryObject(scanModel, root)
            const page = createTemporaryObject(scanPage, frame, {viewModel: model})
            compare(findByName(page, "scanHeading").text, "怎么扫描电子版？")
            const steps = findAllByName(page, "scanStep", []).map(step => step.text)
            compare(steps, ["1、登录栖禾客户端 ✔", "2、带上文件，前往打印机",
                            "3、点击打印机面板中的扫描，按需设置颜色、格式、DPI等",
                            "5、点击文件夹，选择自己的名字。点击开始",
                            "6、等待提示完成后，回到工位，点击下方按钮"])

            const panel = findByName(page, "scanSteps")
            verify(Qt.colorEqual(panel.color, "#FFF0F8FF"))
            verify(panel.height < page.height)
            const button = findByName(page, "openFolder")
            compare(button.width, 300)
            compare(button.height, 60)
            compare(button.font.pixelSize, 18)
            verify(button.mapToItem(page, 0, 0).y >= panel.height + 20, "below the panel, not on it")

            mouseClick(button)
            compare(model.OpenFolder.parameters.length, 1)
        }

        function test_screenshots() {
            if (typeof screenshotFolder === "undefined" || screenshotFolder === "")
                skip("no screenshot folder")
            const page = createTemporaryObject(scanPage, frame, {viewModel: createTemporaryObject(scanModel, root)})
            shoot(scan, frame, "scan-page")
        }
    }

    TestCase {
        id: settings
        name: "SettingsView"
        when: windowShown

        // Any warning of a layout or a script fails the case: a broken binding shows as one.
        function init() {
            failOnWarning(/.?/)
        }

        function test_onlyTheUsersChangeRunsTheCommand() {
            const model = createTemporaryObject(settingsModel, root)
            const page = createTemporaryObject(settingsPage, frame, {viewModel: model})
            const box = findByName(page, "autoStart")
            compare(box.text, "开机启动")
            verify(!box.checked)

            model.loadSetting(true)
            verify(box.checked, "the loaded setting ticks the box")
            compare(model.AutoStartChangedCommand.parameters, [])

            mouseClick(box)
            verify(!box.checked)
            compare(model.AutoStart, false)
            compare(model.AutoStartChangedCommand.parameters, [false])

            mouseClick(box)
            compare(model.AutoStart, true)
            compare(model.AutoStartChangedCommand.parameters, [false, true])

            model.loadSetting(false)
            verify(!box.checked, "a later load still follows")
            compare(model.AutoStartChangedCommand.parameters.length, 2)
        }

        function test_updateCheckAndItsTip() {
            const model = createTemporaryObject(settingsModel, root)
            const page = createTemporaryObject(settingsPage, frame, {viewModel: model})
            compare(findByName(page, "dividerText").text, "设置")
            compare(findByName(page, "dividerText").font.pixelSize, 20)
            const tip = findByName(page, "versionTip")
            compare(tip.text, "")
            model.VersionTip = "已经是最新版本啦"
            compare(tip.text, "已经是最新版本啦")
            compare(tip.font.pixelSize, 12)
            mouseClick(findByName(page, "checkUpdates"))
            compare(model.CheckUpdates.parameters.length, 1)
        }

        function test_screenshots() {
            if (typeof screenshotFolder === "undefined" || screenshotFolder === "")
                skip("no screenshot folder")
            const model = createTemporaryObject(settingsModel, root)
            model.loadSetting(true)
            model.VersionTip = "已经是最新版本啦"
            createTemporaryObject(settingsPage, frame, {viewModel: model})
            shoot(settings, frame, "settings-page")
        }
    }

    TestCase {
        id: feedback
        name: "FeedbackView"
        when: windowShown

        // Any warning of a layout or a script fails the case: a broken binding shows as one.
        function init() {
            failOnWarning(/.?/)
        }

        function test_startsAtTheFirstCategoryWithTheBoxesAsTheyShouldBe() {
            const model = createTemporaryObject(feedbackModel, root)
            const page = createTemporaryObject(feedbackPage, frame, {viewModel: model})
            const category = findByName(page, "cbCategory")
            compare(category.count, 6)
            compare(category.currentIndex, 0)
            compare(category.currentText, "请选择")
            compare(category.width, 120)

            const title = findByName(page, "tbTitle")
            title.text = "标".repeat(100)
            title.forceActiveFocus()
            title.cursorPosition = title.length
            keyClick("x")
            compare(title.length, 100, "the 101st character is refused")
            compare(title.text.indexOf("x"), -1)
            compare(title.placeholderText, "请输入标题")

            const content = findByName(page, "tbContent")
            compare(findByName(page, "contentArea").height, 120)
            compare(content.wrapMode, TextEdit.Wrap)
            compare(content.placeholderText, "请输入内容")
        }

        function test_submitResetAndEnterChangeNothing() {
            const model = createTemporaryObject(feedbackModel, root)
            const page = createTemporaryObject(feedbackPage, frame, {viewModel: model})
            const category = findByName(page, "cbCategory")
            const title = findByName(page, "tbTitle")
            const content = findByName(page, "tbContent")
            category.currentIndex = 2
            title.text = "打印机卡纸"
            content.text = "三楼的打印机"

            title.forceActiveFocus()
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Enter)
            mouseClick(findByName(page, "btnSubmit"))
            mouseClick(findByName(page, "btnReset"))

            compare(category.currentIndex, 2)
            compare(title.text, "打印机卡纸")
            compare(content.text, "三楼的打印机")
            compare(model.Submit.parameters.length, 0)
        }

        function test_screenshots() {
            if (typeof screenshotFolder === "undefined" || screenshotFolder === "")
                skip("no screenshot folder")
            createTemporaryObject(feedbackPage, frame, {viewModel: createTemporaryObject(feedbackModel, root)})
            shoot(feedback, frame, "feedback-page")
        }
    }
}
