import QtQuick
import QtQuick.Layouts
import Pelmo

// A form of FormItems, one per row: the labels in a column on the left that takes the width
// the fields leave (one star), the fields in a column beside it as wide as the widest field.
// An item without a label spans both columns.
ColumnLayout {
    id: form

    // The widest field and the widest label among the labelled items.
    readonly property real fieldColumnWidth: widest(item => item.fieldWidth)
    readonly property real minimumLabelWidth: widest(item => item.labelImplicitWidth)
    readonly property real labelWidth: Math.max(minimumLabelWidth, width - fieldColumnWidth)

    spacing: 12

    function widest(measure) {
        let result = 0
        for (let i = 0; i < children.length; ++i) {
            const item = children[i]
            if (item.isFormItem && item.hasLabel && item.visible)
                result = Math.max(result, measure(item))
        }
        return result
    }
}
