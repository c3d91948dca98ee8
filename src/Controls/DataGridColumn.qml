import QtQml

// One column of a DataGrid. Its width is either a share of the free width (`stars` > 0),
// a fixed `width`, or, with neither, the grid's default width; `minimumWidth` and
// `maximumWidth` bound all three and the user's resizing. A cell shows the row's `role` as
// plain text, unless `delegate` is given: that component's root gets the row as `row`.
QtObject {
    property string title
    property real stars: 0
    property real width: 0
    property real minimumWidth: 20
    property real maximumWidth: Infinity
    property string role
    // The member sorted by; the text role by default. A column with neither cannot be sorted.
    property string sortRole: role
    property int fontSize: 14
    property Component delegate: null
}
