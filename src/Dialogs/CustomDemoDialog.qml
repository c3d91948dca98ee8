pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pelmo

// The sign-in dialog's content: phone number, password and "remember me", the company list
// over the form when the service offers several companies, and the two sign-in buttons. Its
// view model is active while the dialog is shown, and shows its toasts and notifications
// through the managers of the window the dialog is drawn in.
GradientPanel {
    id: dialog

    // A CustomDemoDialogViewModel.
    property var viewModel: null

    readonly property bool companyListShown: !!viewModel && viewModel.ShowCompanyListBox
    property bool managersAttached: false

    implicitWidth: Math.max(300, content.implicitWidth) + 48
    implicitHeight: content.implicitHeight + 48

    Component.onCompleted: {
        if (viewModel)
            viewModel.activate()
        attachManagers()
        focusFirstEmptyField()
    }
    // The view model may be gone before its view.
    Component.onDestruction: if (viewModel && typeof viewModel.deactivate === "function") viewModel.deactivate()
    Window.onWindowChanged: attachManagers()

    // Enter or Return in a field (a focused button presses itself) runs the dialog's main
    // command while it can execute: "点我登录" while it is offered, else "登录".
    Keys.onReturnPressed: submit()
    Keys.onEnterPressed: submit()

    function submit() {
        if (!viewModel)
            return
        const command = companyListShown && !viewModel.EnableWechatLogin ? viewModel.ConfirmLogin : viewModel.OK
        if (command.canExecute)
            command.execute()
    }

    // The saved account arrives after the dialog opened: the focus follows it until the user
    // types.
    property bool userTyped: false

    function followLoadedAccount() {
        if (!userTyped && (account.activeFocus || password.activeFocus))
            focusFirstEmptyField()
    }

    function focusFirstEmptyField() {
        if (account.text.length === 0)
            account.forceActiveFocus()
        else
            password.forceActiveFocus()
    }

    // The window's managers, each made (limited to three shown) only when the window has none.
    function attachManagers() {
        if (managersAttached || !Window.window)
            return
        const layer = Overlay.overlay
        if (!viewModel || !layer)
            return
        managersAttached = true
        let notifications = VisualLayer.findNotificationManager(dialog)
        if (!notifications)
            notifications = notificationLayer.createObject(layer).manager
        viewModel.NotificationManager = notifications
        let toasts = VisualLayer.findToastManager(dialog)
        if (!toasts)
            toasts = toastLayer.createObject(layer).manager
        viewModel.ToastManager = toasts
    }

    Component {
        id: notificationLayer
        NotificationLayer {}
    }
    Component {
        id: toastLayer
        ToastLayer {}
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 24
        spacing: 8

        Divider {
            Layout.fillWidth: true
            text: "请先登录"
            textAlignment: Qt.AlignHCenter
            font.pixelSize: 16
            font.weight: 600
        }

        Item {
            objectName: "formArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitWidth: Math.max(form.implicitWidth, chooser.implicitWidth)
            implicitHeight: Math.max(form.implicitHeight, dialog.companyListShown ? chooser.implicitHeight : 0)

            FormLayout {
                id: form
                objectName: "signInForm"
                width: parent.width
                visible: !dialog.companyListShown

                FormItem {
                    label: "手机号"
                    isRequired: true
                    TextField {
                        id: account
                        objectName: "account"
                        width: 200
                        text: dialog.viewModel ? dialog.viewModel.Account : ""
                        onTextEdited: {
                            dialog.userTyped = true
                            dialog.viewModel.Account = text
                        }
                        onTextChanged: dialog.followLoadedAccount()
                    }
                }
                FormItem {
                    label: "密码"
                    isRequired: true
                    PasswordField {
                        id: password
                        objectName: "password"
                        width: 200
                        text: dialog.viewModel ? dialog.viewModel.Password : ""
                        onTextEdited: {
                            dialog.userTyped = true
                            dialog.viewModel.Password = text
                        }
                    }
                }
                FormItem {
                    label: "记住我"
                    CheckBox {
                        objectName: "rememberMe"
                        x: 20
                        checked: !!dialog.viewModel && dialog.viewModel.IsChecked
                        onToggled: dialog.viewModel.IsChecked = checked
                    }
                }
            }

            // Takes the form's place while a company must be chosen: from the top, on the
            // dialog's own background, the chosen company marked once.
            Item {
                id: chooser
                objectName: "companyChooser"
                anchors.fill: parent
                visible: dialog.companyListShown
                implicitWidth: companies.implicitWidth
                implicitHeight: chooserColumn.implicitHeight

                ColumnLayout {
                    id: chooserColumn
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    spacing: 8

                    ListView {
                        id: companies
                        objectName: "companyList"
                        Layout.fillWidth: true
                        implicitWidth: 200
                        readonly property int rowHeight: 40
                        readonly property string chosen: dialog.viewModel ? dialog.viewModel.SelectedCompanyName : ""
                        implicitHeight: Math.min(count * rowHeight, 6 * rowHeight)
                        clip: true
                        activeFocusOnTab: true
                        model: dialog.viewModel ? dialog.viewModel.Items : []
                        currentIndex: dialog.viewModel ? dialog.viewModel.Items.indexOf(chosen) : -1
                        // The arrow keys move the current row: that row becomes the choice.
                        onCurrentIndexChanged: {
                            if (dialog.viewModel && currentIndex >= 0 && currentIndex < count
                                    && dialog.viewModel.Items[currentIndex] !== chosen)
                                dialog.viewModel.SelectedCompanyName = dialog.viewModel.Items[currentIndex]
                        }
                        delegate: ItemDelegate {
                            id: company
                            required property string modelData
                            required property int index
                            width: ListView.view.width
                            height: companies.rowHeight
                            text: modelData
                            highlighted: modelData === companies.chosen
                            contentItem: Label {
                                text: company.text
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                verticalAlignment: Text.AlignVCenter
                            }
                            onClicked: dialog.viewModel.SelectedCompanyName = modelData
                        }
                    }
                    ThemedButton {
                        objectName: "confirmCompany"
                        visible: !!dialog.viewModel && !dialog.viewModel.EnableWechatLogin
                        text: "点我登录"
                        styleClass: "Info"
                        solid: true
                        enabled: !!dialog.viewModel && dialog.viewModel.ConfirmLogin.canExecute
                        onClicked: dialog.viewModel.ConfirmLogin.execute()
                    }
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8

            Button {
                id: wechatLogin
                objectName: "wechatLogin"
                text: "微信扫码登录"
                // The dark green would not read on the dark theme's blues; there it is lighter.
                Material.foreground: Theme.isDark ? "#5DBB63" : "#006400"
                enabled: !!dialog.viewModel && dialog.viewModel.EnableWechatLogin
                         && dialog.viewModel.OpenWechatLoginPage.canExecute
                Keys.onReturnPressed: wechatLogin.clicked()
                Keys.onEnterPressed: wechatLogin.clicked()
                onClicked: dialog.viewModel.OpenWechatLoginPage.execute()
            }
            ThemedButton {
                objectName: "login"
                text: "登录"
                styleClass: "Info"
                solid: true
                enabled: !!dialog.viewModel && dialog.viewModel.OK.canExecute
                onClicked: dialog.viewModel.OK.execute()
            }
        }
    }
}
