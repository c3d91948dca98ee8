pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pelmo

// A read-only list grid in the framed inset look: a header row, a row header gutter, and one
// row per entry of `rows` (a list of objects or gadgets). The user sorts by clicking a header
// (again to reverse), reorders the columns by dragging a header, and resizes a column by
// dragging its header's right edge. A resized column keeps the user's width; the others
// share what is left by their stars.
Item {
    id: grid

    property list<DataGridColumn> columns
    property var rows: []
    property real defaultColumnWidth: 100
    property real rowHeight: 36
    property real headerHeight: 32
    property real rowHeaderWidth: 14
    // How a date and time cell reads: the short form, which fits a narrow column.
    property string dateTimeFormat: "yyyy/M/d H:mm"

    // The indices into `columns` in the order shown.
    property var columnOrder: defaultOrder(columns.length)
    // Index into `columns` of the sort column, or -1 for the rows' own order.
    property int sortColumn: -1
    property bool sortAscending: true
    // Widths the user gave by dragging, by column index.
    property var userWidths: ({})

    readonly property var columnWidths: layoutWidths(viewport.width - rowHeaderWidth, columns, userWidths)
    readonly property real contentWidth: rowHeaderWidth + columnWidths.reduce((sum, w) => sum + w, 0)
    // The left edge of each shown position, in header and row coordinates.
    readonly property var columnLefts: leftEdges(columnOrder, columnWidths)
    readonly property var shownRows: sortedRows(rows, sortColumn, sortAscending)
    readonly property alias rowView: list
    readonly property alias headerRow: header

    implicitWidth: 320
    implicitHeight: 200

    function defaultOrder(count) {
        const order = []
        for (let i = 0; i < count; ++i)
            order.push(i)
        return order
    }

    function clampWidth(column, width) {
        return Math.max(column.minimumWidth, Math.min(column.maximumWidth, width))
    }

    function layoutWidths(available, cols, given) {
        const widths = []
        let free = available
        let starred = []
        for (let i = 0; i < cols.length; ++i) {
            const column = cols[i]
            if (given[i] !== undefined) {
                widths[i] = given[i]
            } else if (column.stars > 0) {
                starred.push(i)
                continue
            } else {
                widths[i] = clampWidth(column, column.width > 0 ? column.width : defaultColumnWidth)
            }
            free -= widths[i]
        }
        // A star column that its bounds clamp takes its bound and leaves the share to the
        // others; repeat until every remaining share fits.
        while (starred.length > 0) {
            const totalStars = starred.reduce((sum, i) => sum + cols[i].stars, 0)
            const perStar = Math.max(free, 0) / totalStars
            const clamped = starred.filter(i => {
                const share = cols[i].stars * perStar
                return share < cols[i].minimumWidth || share > cols[i].maximumWidth
            })
            if (clamped.length === 0) {
                starred.forEach(i => widths[i] = cols[i].stars * perStar)
                break
            }
            clamped.forEach(i => {
                widths[i] = clampWidth(cols[i], cols[i].stars * perStar)
                free -= widths[i]
            })
            starred = starred.filter(i => clamped.indexOf(i) < 0)
        }
        return widths
    }

    function leftEdges(order, widths) {
        const lefts = []
        let left = rowHeaderWidth
        for (let p = 0; p < order.length; ++p) {
            lefts.push(left)
            left += widths[order[p]] ?? 0
        }
        return lefts
    }

    function sortKey(value) {
        if (value instanceof Date)
            return isNaN(value.getTime()) ? Number.NEGATIVE_INFINITY : value.getTime()
        return value === undefined || value === null ? "" : value
    }

    function compareValues(a, b) {
        const left = sortKey(a)
        const right = sortKey(b)
        if (typeof left === "number" && typeof right === "number")
            return left - right
        return String(left).localeCompare(String(right))
    }

    function sortedRows(source, column, ascending) {
        const copy = []
        const count = source ? source.length : 0
        for (let i = 0; i < count; ++i)
            copy.push(source[i])
        if (column < 0 || column >= columns.length)
            return copy
        const role = columns[column].sortRole
        // Ties keep the rows' own order, whichever the direction.
        const indexed = copy.map((row, i) => ({row: row, i: i}))
        indexed.sort((a, b) => {
            const order = compareValues(a.row[role], b.row[role])
            return order !== 0 ? (ascending ? order : -order) : a.i - b.i
        })
        return indexed.map(entry => entry.row)
    }

    function canSort(column) {
        return column >= 0 && column < columns.length && columns[column].sortRole.length > 0
    }

    // Sorts by `column`; the same column again reverses the order.
    function sortBy(column) {
        if (!canSort(column))
            return
        if (sortColumn === column) {
            sortAscending = !sortAscending
        } else {
            sortColumn = column
            sortAscending = true
        }
    }

    function resizeColumn(column, width) {
        const widths = Object.assign({}, userWidths)
        widths[column] = clampWidth(columns[column], width)
        userWidths = widths
    }

    // Moves the column shown at position `from` to position `to`.
    function moveColumn(from, to) {
        const order = columnOrder.slice()
        const target = Math.max(0, Math.min(order.length - 1, to))
        if (from === target || from < 0 || from >= order.length)
            return
        const moved = order.splice(from, 1)[0]
        order.splice(target, 0, moved)
        columnOrder = order
    }

    // The position a header dropped with its centre at `x` (header coordinates) takes.
    function positionAt(x) {
        let left = rowHeaderWidth
        for (let p = 0; p < columnOrder.length; ++p) {
            const width = columnWidths[columnOrder[p]]
            if (x < left + width)
                return p
            left += width
        }
        return columnOrder.length - 1
    }

    function cellText(value) {
        if (value === undefined || value === null)
            return ""
        if (value instanceof Date)
            return isNaN(value.getTime()) ? "" : Qt.formatDateTime(value, dateTimeFormat)
        return String(value)
    }

    onColumnsChanged: {
        columnOrder = defaultOrder(columns.length)
        userWidths = {}
        sortColumn = -1
    }

    Rectangle {
        id: frame
        anchors.fill: parent
        color: Theme.cardBackground
        border.color: Theme.cardBorder
        radius: 4
    }

    Item {
        id: viewport
        anchors.fill: parent
        anchors.margins: 1
        clip: true

        Rectangle {
            id: headerBackground
            width: parent.width
            height: grid.headerHeight
            color: Theme.isDark ? "#2A2A30" : "#F2F3F5"
        }

        Item {
            id: header
            objectName: "gridHeader"
            x: -list.contentX
            width: grid.contentWidth
            height: grid.headerHeight

            Repeater {
                model: grid.columnOrder

                delegate: Item {
                    id: headerCell
                    objectName: "headerCell"

                    required property int modelData
                    required property int index
                    readonly property DataGridColumn column: grid.columns[modelData]
                    readonly property alias label: headerLabel
                    property real dragOffset: 0

                    x: grid.columnLefts[index] ?? 0
                    width: grid.columnWidths[modelData] ?? 0
                    height: header.height
                    z: dragArea.dragging ? 1 : 0
                    transform: Translate { x: headerCell.dragOffset }

                    Rectangle {
                        anchors.fill: parent
                        color: dragArea.dragging ? Theme.highlight : "transparent"
                    }

                    Label {
                        id: headerLabel
                        objectName: "headerText"
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.leftMargin: 8
                        anchors.rightMargin: sortMark.visible ? 20 : 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: headerCell.column ? headerCell.column.title : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 14
                        font.bold: true
                        color: Theme.text
                    }

                    Label {
                        id: sortMark
                        objectName: "sortMark"
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        visible: grid.sortColumn === headerCell.modelData
                        text: grid.sortAscending ? "▲" : "▼"
                        font.pixelSize: 9
                        color: Theme.secondaryText
                    }

                    Rectangle {
                        anchors.right: parent.right
                        width: 1
                        height: parent.height
                        color: Theme.cardBorder
                    }

                    // A click sorts; a drag past the threshold moves the column.
                    MouseArea {
                        id: dragArea
                        objectName: "headerDragArea"
                        property real pressX: 0
                        property bool dragging: false

                        anchors.fill: parent
                        anchors.rightMargin: resizeArea.width
                        preventStealing: true
                        onPressed: mouse => {
                            pressX = mapToItem(header, mouse.x, 0).x
                            dragging = false
                        }
                        onPositionChanged: mouse => {
                            const offset = mapToItem(header, mouse.x, 0).x - pressX
                            if (!dragging && Math.abs(offset) >= Qt.styleHints.startDragDistance)
                                dragging = true
                            if (dragging)
                                headerCell.dragOffset = offset
                        }
                        onReleased: {
                            if (dragging) {
                                const centre = headerCell.x + headerCell.dragOffset + headerCell.width / 2
                                headerCell.dragOffset = 0
                                dragging = false
                                grid.moveColumn(headerCell.index, grid.positionAt(centre))
                            } else {
                                grid.sortBy(headerCell.modelData)
                            }
                        }
                        onCanceled: {
                            headerCell.dragOffset = 0
                            dragging = false
                        }
                    }

                    MouseArea {
                        id: resizeArea
                        objectName: "headerResizeArea"
                        property real pressX: 0
                        property real pressWidth: 0

                        anchors.right: parent.right
                        width: 6
                        height: parent.height
                        cursorShape: Qt.SplitHCursor
                        preventStealing: true
                        onPressed: mouse => {
                            pressX = mapToItem(header, mouse.x, 0).x
                            pressWidth = headerCell.width
                        }
                        onPositionChanged: mouse => {
                            const offset = mapToItem(header, mouse.x, 0).x - pressX
                            grid.resizeColumn(headerCell.modelData, pressWidth + offset)
                        }
                    }
                }
            }
        }

        Rectangle {
            y: grid.headerHeight - 1
            width: parent.width
            height: 1
            color: Theme.cardBorder
        }

        ListView {
            id: list
            objectName: "gridRows"
            anchors.fill: parent
            anchors.topMargin: grid.headerHeight
            model: grid.shownRows
            contentWidth: grid.contentWidth
            flickableDirection: Flickable.AutoFlickIfNeeded
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }
            ScrollBar.horizontal: ScrollBar {
                policy: ScrollBar.AsNeeded
            }

            delegate: Item {
                id: rowItem
                objectName: "gridRow"

                required property var modelData
                required property int index

                width: grid.contentWidth
                height: grid.rowHeight

                Rectangle {
                    anchors.fill: parent
                    color: rowHover.hovered ? Theme.highlight : "transparent"
                }

                HoverHandler {
                    id: rowHover
                }

                Rectangle {
                    objectName: "rowHeader"
                    width: grid.rowHeaderWidth
                    height: parent.height
                    color: headerBackground.color
                }

                Repeater {
                    model: grid.columnOrder

                    delegate: Item {
                        id: cell
                        objectName: "gridCell"

                        required property int modelData
                        required property int index
                        readonly property DataGridColumn column: grid.columns[modelData]
                        readonly property var row: rowItem.modelData

                        x: grid.columnLefts[index] ?? 0
                        width: grid.columnWidths[modelData] ?? 0
                        height: rowItem.height
                        clip: true

                        Label {
                            objectName: "cellText"
                            visible: !cell.column.delegate
                            anchors.fill: parent
                            anchors.leftMargin: 8
                            anchors.rightMargin: 8
                            verticalAlignment: Text.AlignVCenter
                            text: visible && cell.row ? grid.cellText(cell.row[cell.column.role]) : ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: cell.column.fontSize
                            color: Theme.text
                        }

                        Loader {
                            anchors.fill: parent
                            anchors.leftMargin: 4
                            anchors.rightMargin: 4
                            active: !!cell.column.delegate
                            sourceComponent: cell.column.delegate
                            onLoaded: item.row = Qt.binding(() => cell.row)
                        }

                        Rectangle {
                            anchors.right: parent.right
                            width: 1
                            height: parent.height
                            color: Theme.cardBorder
                        }
                    }
                }

                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Theme.cardBorder
                }
            }
        }
    }
}
