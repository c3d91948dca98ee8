import QtQuick
import QtTest
import Pelmo
import "ItemSearch.js" as Search

Item {
    id: root
    width: 600
    height: 300

    Component {
        id: gridComponent

        DataGrid {
            width: 600
            height: 240
            columns: [
                DataGridColumn {
                    title: "Name"
                    stars: 6
                    role: "name"
                },
                DataGridColumn {
                    title: "When"
                    stars: 5
                    maximumWidth: 136
                    role: "when"
                    fontSize: 12
                },
                DataGridColumn {
                    title: "Action"
                    minimumWidth: 60
                    maximumWidth: 100
                    delegate: Component {
                        Item {
                            objectName: "customCell"
                            property var row: null
                        }
                    }
                }
            ]
        }
    }

    readonly property var sampleRows: [
        {name: "beta", when: new Date(2026, 0, 3, 9, 30)},
        {name: "<b>alpha</b>", when: new Date(2026, 0, 2, 9, 30)},
        {name: "gamma", when: new Date(NaN)}
    ]

    TestCase {
        id: gridCase
        name: "DataGrid"
        when: windowShown

        // Any warning of a layout or a script fails the case: a broken binding shows as one.
        function init() {
            failOnWarning(/.?/)
        }

        function makeGrid(rows) {
            const grid = createTemporaryObject(gridComponent, root, {rows: rows})
            waitForItemPolished(grid)
            return grid
        }

        function headerTexts(grid) {
            return Search.textsByX(grid.headerRow, "headerText")
        }

        // The texts of the first column shown, top to bottom.
        function firstColumnTexts(grid) {
            const rows = Search.findAll(grid.rowView.contentItem, "gridRow").sort((a, b) => a.y - b.y)
            return rows.map(row => Search.textsByX(row, "cellText")[0])
        }

        function headerCell(grid, title) {
            return Search.findAll(grid.headerRow, "headerCell").find(cell => cell.label.text === title)
        }

        function test_starsShareTheFreeWidthWithinTheirBounds() {
            const grid = makeGrid([])
            // 600 less the frame (2) and the row headers (14); the action column takes the
            // default 100, the capped star column 136, the other star column the rest.
            compare(grid.columnWidths, [348, 136, 100])
            grid.width = 300
            // 184 free: 6/11 and 5/11 of it, the second under its cap.
            fuzzyCompare(grid.columnWidths[0], 184 * 6 / 11, 0.01)
            fuzzyCompare(grid.columnWidths[1], 184 * 5 / 11, 0.01)
            grid.width = 120
            // Nothing free: the star columns keep their minimum of 20.
            compare(grid.columnWidths, [20, 20, 100])
        }

        function test_headersWithoutRowsAndRowsAsPlainText() {
            const grid = makeGrid([])
            compare(headerTexts(grid), ["Name", "When", "Action"])
            compare(grid.rowView.count, 0)

            grid.rows = root.sampleRows
            tryCompare(grid.rowView, "count", 3)
            compare(firstColumnTexts(grid), ["beta", "<b>alpha</b>", "gamma"])
            const cells = Search.findAll(grid.rowView.contentItem, "cellText")
            verify(cells.every(cell => cell.textFormat === Text.PlainText))
            // A date shows in its short form; a missing one shows nothing.
            const times = cells.filter(cell => cell.font.pixelSize === 12).sort((a, b) => a.mapToItem(null, 0, 0).y
                                                                                  - b.mapToItem(null, 0, 0).y)
            compare(times.map(cell => cell.text), ["2026/1/3 9:30", "2026/1/2 9:30", ""])
            // The custom cell gets its row.
            const custom = Search.findAll(grid.rowView.contentItem, "customCell")
            compare(custom.length, 3)
            compare(custom.map(cell => cell.row.name).sort(), ["<b>alpha</b>", "beta", "gamma"])
            compare(Search.findAll(grid.rowView.contentItem, "rowHeader").length, 3)
        }

        function test_clickingAHeaderSortsAndAgainReverses() {
            const grid = makeGrid(root.sampleRows)
            mouseClick(headerCell(grid, "Name"))
            compare(firstColumnTexts(grid), ["<b>alpha</b>", "beta", "gamma"])
            mouseClick(headerCell(grid, "Name"))
            compare(firstColumnTexts(grid), ["gamma", "beta", "<b>alpha</b>"])
            // Dates sort by time, a missing date first.
            mouseClick(headerCell(grid, "When"))
            compare(firstColumnTexts(grid), ["gamma", "<b>alpha</b>", "beta"])
            verify(Search.find(headerCell(grid, "When"), "sortMark").visible)
            verify(!Search.find(headerCell(grid, "Name"), "sortMark").visible)
            // A column with no member to sort by leaves the order as it is.
            mouseClick(headerCell(grid, "Action"))
            compare(grid.sortColumn, 1)
            compare(firstColumnTexts(grid), ["gamma", "<b>alpha</b>", "beta"])
            // The rows themselves are not touched.
            compare(root.sampleRows[0].name, "beta")
        }

        function test_draggingAHeaderMovesItsColumn() {
            const grid = makeGrid(root.sampleRows)
            const header = grid.headerRow
            // Header coordinates: "Name" spans 14-362, "When" 362-498, "Action" 498-598.
            // Dropped with its centre over "When", "Name" takes that place.
            mousePress(header, 34, 10)
            mouseMove(header, 134, 10)
            mouseMove(header, 284, 10)
            mouseRelease(header, 284, 10)
            compare(headerTexts(grid), ["When", "Name", "Action"])
            compare(grid.sortColumn, -1)
            // The cells follow their header.
            const firstRow = Search.findAll(grid.rowView.contentItem, "gridRow").sort((a, b) => a.y - b.y)[0]
            compare(Search.textsByX(firstRow, "cellText"), ["2026/1/3 9:30", "beta"])

            // Dragged to the far left, "Action" comes first.
            mousePress(header, 508, 10)
            mouseMove(header, 300, 10)
            mouseMove(header, 5, 10)
            mouseRelease(header, 5, 10)
            compare(headerTexts(grid), ["Action", "When", "Name"])
        }

        function test_draggingAHeaderEdgeResizesWithinTheBounds() {
            const grid = makeGrid(root.sampleRows)
            const action = headerCell(grid, "Action")
            const edge = Search.find(action, "headerResizeArea")
            mousePress(edge, 3, 10)
            mouseMove(edge, -17, 10)
            mouseRelease(edge, -17, 10)
            compare(grid.columnWidths[2], 80)
            // The star columns share what the narrower column left.
            compare(grid.columnWidths[0], 368)
            compare(action.width, 80)
            // Never below the minimum nor above the maximum.
            mousePress(edge, 3, 10)
            mouseMove(edge, -100, 10)
            mouseRelease(edge, -100, 10)
            compare(grid.columnWidths[2], 60)
            mousePress(edge, 3, 10)
            mouseMove(edge, 200, 10)
            mouseRelease(edge, 200, 10)
            compare(grid.columnWidths[2], 100)
            // Resizing does not sort.
            compare(grid.sortColumn, -1)
        }
    }
}
