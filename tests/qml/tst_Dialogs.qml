import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Window
import QtTest
import Pelmo
import PelmoTest

Item {
    id: root
    width: 640
    height: 530

    // The dialogs drawn as the overlay draws them: on the window's background in the theme.
    Rectangle {
        id: frame
        width: 460
        height: 360
        color: Theme.background
        Material.theme: Theme.isDark ? Material.Dark : Material.Light
        Material.accent: Theme.blue5
    }

    Component {
        id: signInModel
        FakeSignInViewModel {}
    }
    Component {
        id: signInDialog
        CustomDemoDialog {}
    }
    Component {
        id: passwordModel
        FakeModifyPasswordViewModel {}
    }
    Component {
        id: passwordDialog
        ModifyPasswordDialog {}
    }
    Component {
        id: bareWindow
        Window {
            width: 480
            height: 400
            visible: true
        }
    }
    Component {
        id: windowWithManagers
        Window {
            readonly property alias toasts: toasts
            readonly property alias notifications: notifications
            width: 480
            height: 400
            visible: true
            ToastManager {
                id: toasts
            }
            WindowNotificationManager {
                id: notifications
            }
        }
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
        if (item.contentItem && item.contentItem !== item)
            return findByName(item.contentItem, name)
        return null
    }

    function typeInto(testCase, field, text) {
        field.forceActiveFocus()
        for (let i = 0; i < text.length; ++i)
            testCase.keyClick(text[i])
    }

    function rectIn(item, other) {
        return item.mapToItem(other, 0, 0, item.width, item.height)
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
        id: signIn
        name: "CustomDemoDialog"
        when: windowShown

        // Any warning of a layout or a script fails the case: a broken binding shows as one.
        function init() {
            failOnWarning(/.?/)
        }

        function createDialog(model) {
            return createTemporaryObject(signInDialog, frame, {viewModel: model, width: 400})
        }

        function test_loginNeedsMoreThanEightCharactersAndAPassword() {
            const model = createTemporaryObject(signInModel, root)
            const dialog = createDialog(model)
            const login = findByName(dialog, "login")
            const account = findByName(dialog, "account")
            const password = findByName(dialog, "password")
            verify(!login.enabled)

            typeInto(signIn, password, "secret")
            typeInto(signIn, account, "13800138")
            compare(model.Account, "13800138")
            verify(!login.enabled, "8 characters")

            typeInto(signIn, account, "0")
            compare(model.Account, "138001380")
            verify(login.enabled, "9 characters and a password")
            mouseClick(login)
            compare(model.okRuns, 1)

            password.forceActiveFocus()
            password.selectAll()
            keyClick(Qt.Key_Backspace)
            compare(model.Password, "")
            verify(!login.enabled, "empty password")
        }

        function test_passwordShowsOneStarPerCharacterAndIsSensitive() {
            const model = createTemporaryObject(signInModel, root)
            const dialog = createDialog(model)
            const password = findByName(dialog, "password")
            typeInto(signIn, password, "pa55w0rd")
            compare(model.Password, "pa55w0rd")
            compare(password.displayText, "********")
            verify(password.inputMethodHints & Qt.ImhSensitiveData)
            verify(password.inputMethodHints & Qt.ImhNoPredictiveText)

            model.Password = "xyz"
            compare(password.displayText, "***")
        }

        function test_wechatSignInStaysDisabledOnceStarted() {
            const model = createTemporaryObject(signInModel, root)
            const dialog = createDialog(model)
            const wechat = findByName(dialog, "wechatLogin")
            verify(wechat.enabled)
            const variant = Theme.variant
            Theme.variant = Theme.light
            verify(Qt.colorEqual(wechat.Material.foreground, "#FF006400"))
            Theme.variant = variant
            mouseClick(wechat)
            compare(model.wechatRuns, 1)
            verify(!wechat.enabled)
            mouseClick(wechat)
            compare(model.wechatRuns, 1)
        }

        function test_companyListCoversTheForm() {
            const model = createTemporaryObject(signInModel, root)
            const dialog = createDialog(model)
            const chooser = findByName(dialog, "companyChooser")
            const form = findByName(dialog, "signInForm")
            const confirm = findByName(dialog, "confirmCompany")
            verify(!chooser.visible)

            model.Items = ["甲公司", "<b>乙公司</b>"]
            model.ShowCompanyListBox = true
            verify(chooser.visible)
            waitForItemPolished(chooser)
            verify(!form.visible, "the list takes the form's place")
            const covered = rectIn(form, dialog)
            const cover = rectIn(chooser, dialog)
            verify(cover.x <= covered.x && cover.y <= covered.y, "starts before the form")
            verify(cover.x + cover.width >= covered.x + covered.width, "as wide as the form")
            verify(cover.y + cover.height >= covered.y + covered.height, "as high as the form")
            verify(!confirm.visible, "a phone sign-in confirms with 登录")

            const list = findByName(dialog, "companyList")
            compare(rectIn(list, chooser).y, 0, "laid out from the top")
            tryVerify(() => list.itemAtIndex(1) !== null, 1000)
            const second = list.itemAtIndex(1)
            compare(second.contentItem.textFormat, Text.PlainText)
            mouseClick(second)
            compare(model.SelectedCompanyName, "<b>乙公司</b>")
            compare(list.currentIndex, 1)
            verify(second.highlighted)
            verify(!list.itemAtIndex(0).highlighted, "one selection mark")
            list.forceActiveFocus()
            keyClick(Qt.Key_Up)
            compare(model.SelectedCompanyName, "甲公司", "the arrow keys choose too")

            model.EnableWechatLogin = false
            verify(confirm.visible)
            mouseClick(confirm)
            compare(model.confirmRuns, 1)
        }

        function test_enterSignsInWhileLoginCanRunStartingInTheFirstEmptyField() {
            const model = createTemporaryObject(signInModel, root)
            const dialog = createDialog(model)
            const account = findByName(dialog, "account")
            const password = findByName(dialog, "password")
            tryVerify(() => account.activeFocus, 1000, "the empty phone number has the focus")
            keyClick(Qt.Key_Return)
            compare(model.okRuns, 0)
            typeInto(signIn, account, "13800138000")
            keyClick(Qt.Key_Return)
            compare(model.okRuns, 0, "no password yet")
            typeInto(signIn, password, "123456")
            keyClick(Qt.Key_Return)
            compare(model.okRuns, 1)
            keyClick(Qt.Key_Enter)
            compare(model.okRuns, 2)

            // A focused button presses itself.
            findByName(dialog, "wechatLogin").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            compare(model.wechatRuns, 1)
            findByName(dialog, "login").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Enter)
            compare(model.okRuns, 3)
            compare(model.wechatRuns, 1)
        }

        function test_aSavedAccountPutsTheFocusInThePassword() {
            const model = createTemporaryObject(signInModel, root, {Account: "13800138000"})
            const dialog = createDialog(model)
            tryVerify(() => findByName(dialog, "password").activeFocus, 1000)

            // Loaded after the dialog opened.
            const later = createTemporaryObject(signInModel, root)
            const second = createDialog(later)
            tryVerify(() => findByName(second, "account").activeFocus, 1000)
            later.Account = "13800138000"
            tryVerify(() => findByName(second, "password").activeFocus, 1000)
        }

        function test_activeWhileShown() {
            const model = createTemporaryObject(signInModel, root)
            const dialog = createDialog(model)
            compare(model.activations, 1)
            compare(model.deactivations, 0)
            dialog.destroy()
            tryCompare(model, "deactivations", 1, 500)
        }

        function test_managersAreTheWindowsOwnOrMadeOncePerWindow() {
            const bare = createTemporaryObject(bareWindow, root)
            const first = createTemporaryObject(signInModel, root)
            createTemporaryObject(signInDialog, bare.contentItem, {viewModel: first})
            verify(first.ToastManager !== null)
            verify(first.NotificationManager !== null)
            compare(first.ToastManager.maxItems, 3)
            compare(first.NotificationManager.maxItems, 3)
            verify(VisualLayer.findToastManager(bare.contentItem) === first.ToastManager)

            const second = createTemporaryObject(signInModel, root)
            createTemporaryObject(signInDialog, bare.contentItem, {viewModel: second})
            verify(second.ToastManager === first.ToastManager)
            verify(second.NotificationManager === first.NotificationManager)

            const equipped = createTemporaryObject(windowWithManagers, root)
            const third = createTemporaryObject(signInModel, root)
            createTemporaryObject(signInDialog, equipped.contentItem, {viewModel: third})
            verify(third.ToastManager === equipped.toasts)
            verify(third.NotificationManager === equipped.notifications)
        }

        function test_screenshots() {
            if (typeof screenshotFolder === "undefined" || screenshotFolder === "")
                skip("no screenshot folder")
            const model = createTemporaryObject(signInModel, root)
            model.Account = "13800138000"
            model.Password = "secret"
            const dialog = createTemporaryObject(signInDialog, frame, {viewModel: model})
            frame.width = dialog.implicitWidth
            frame.height = dialog.implicitHeight
            dialog.width = frame.width
            dialog.height = frame.height
            shoot(signIn, frame, "signin-dialog")

            model.Items = ["汀岚科技有限公司", "栖禾打印服务部", "示例贸易公司"]
            model.ShowCompanyListBox = true
            model.EnableWechatLogin = false
            frame.height = dialog.implicitHeight
            dialog.height = frame.height
            shoot(signIn, frame, "signin-dialog-companies")
        }
    }

    TestCase {
        id: changePassword
        name: "ModifyPasswordDialog"
        when: windowShown

        // Any warning of a layout or a script fails the case: a broken binding shows as one.
        function init() {
            failOnWarning(/.?/)
        }

        function test_confirmSpansTheFormUnderBothPasswords() {
            const model = createTemporaryObject(passwordModel, root)
            const dialog = createTemporaryObject(passwordDialog, frame, {viewModel: model, width: 420})
            dialog.height = dialog.implicitHeight
            const form = findByName(dialog, "passwordForm")
            const confirm = findByName(dialog, "confirm")
            const oldPassword = findByName(dialog, "oldPassword")
            const newPassword = findByName(dialog, "newPassword")
            const formRect = rectIn(form, dialog)
            const confirmRect = rectIn(confirm, dialog)
            compare(confirmRect.x, formRect.x)
            compare(confirmRect.width, formRect.width)
            verify(confirmRect.y >= rectIn(newPassword, dialog).y + newPassword.height)
            verify(rectIn(newPassword, dialog).y >= rectIn(oldPassword, dialog).y + oldPassword.height)
            compare(rectIn(oldPassword, dialog).x + oldPassword.width, formRect.x + formRect.width)

            verify(!confirm.enabled)
            typeInto(changePassword, oldPassword, "123456")
            verify(!confirm.enabled, "no new password yet")
            typeInto(changePassword, newPassword, "n3w")
            compare(oldPassword.displayText, "******")
            compare(newPassword.displayText, "***")
            verify(confirm.enabled, "a six-character password is enough")
            mouseClick(confirm)
            compare(model.okRuns, 1)
        }

        function test_enterConfirmsWhileItCanStartingInTheOldPassword() {
            const model = createTemporaryObject(passwordModel, root)
            const dialog = createTemporaryObject(passwordDialog, frame, {viewModel: model, width: 420})
            const oldPassword = findByName(dialog, "oldPassword")
            tryVerify(() => oldPassword.activeFocus, 1000)
            keyClick(Qt.Key_Return)
            compare(model.okRuns, 0)
            typeInto(changePassword, oldPassword, "123456789")
            typeInto(changePassword, findByName(dialog, "newPassword"), "n3w")
            keyClick(Qt.Key_Enter)
            compare(model.okRuns, 1)
            findByName(dialog, "confirm").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            compare(model.okRuns, 2)
        }

        function test_screenshots() {
            if (typeof screenshotFolder === "undefined" || screenshotFolder === "")
                skip("no screenshot folder")
            const model = createTemporaryObject(passwordModel, root)
            model.OldPassword = "123456789"
            model.NewPassword = "n3w-pa55"
            const dialog = createTemporaryObject(passwordDialog, frame, {viewModel: model})
            frame.width = dialog.implicitWidth
            frame.height = dialog.implicitHeight
            dialog.width = frame.width
            dialog.height = frame.height
            shoot(changePassword, frame, "modify-password-dialog")
        }
    }
}
