import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pelmo

// One row of a FormLayout: the label (with a red "*" when the entry is required) and the field
// given as the item's child. The field keeps its own width and x (a left margin); without a
// label the field starts at the row's left edge and may bind its width to the row's.
Item {
    id: formItem

    property string label: ""
    property bool isRequired: false

    readonly property bool isFormItem: true
    // The FormLayout holding the row (any item with a labelWidth), which aligns the labels.
    readonly property var form: parent
    readonly property bool hasLabel: label.length > 0
    readonly property Item field: fieldArea.children.length > 0 ? fieldArea.children[0] : null
    readonly property real fieldWidth: field ? field.x + field.width : 0
    readonly property real labelImplicitWidth: labelRow.implicitWidth + 12
    readonly property real labelWidth: hasLabel ? (form && form.labelWidth !== undefined ? form.labelWidth
                                                                                          : labelImplicitWidth)
                                                : 0
    default property alias content: fieldArea.data

    Layout.fillWidth: true
    implicitWidth: hasLabel ? labelImplicitWidth + fieldWidth : (field ? field.implicitWidth : 0)
    implicitHeight: Math.max(hasLabel ? labelRow.implicitHeight : 0, field ? field.height : 0)

    Row {
        id: labelRow
        visible: formItem.hasLabel
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Label {
            objectName: "formLabel"
            text: formItem.label
            textFormat: Text.PlainText
        }
        Label {
            objectName: "requiredMark"
            visible: formItem.isRequired
            text: "*"
            color: Theme.red5
        }
    }

    Item {
        id: fieldArea
        x: formItem.labelWidth
        width: formItem.width - x
        height: formItem.height
    }

    onFieldChanged: {
        if (field)
            field.y = Qt.binding(() => field ? (fieldArea.height - field.height) / 2 : 0)
    }
}
