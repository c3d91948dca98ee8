.pragma library

// Depth-first search of an item tree by objectName, through children and a control's
// contentItem (a popup's content is reached through its contentItem too).
function findAll(item, name, into) {
    const found = into || []
    if (!item)
        return found
    if (item.objectName === name && found.indexOf(item) < 0)
        found.push(item)
    const children = item.children || []
    for (let i = 0; i < children.length; ++i)
        findAll(children[i], name, found)
    if (item.contentItem && item.contentItem !== item)
        findAll(item.contentItem, name, found)
    return found
}

function find(item, name) {
    const found = findAll(item, name)
    return found.length > 0 ? found[0] : null
}

// The shown texts of the items named `name`, left to right.
function textsByX(item, name) {
    return findAll(item, name).filter(i => i.visible).sort((a, b) => a.mapToItem(null, 0, 0).x - b.mapToItem(null, 0, 0).x)
        .map(i => i.text)
}

// Pictures of `item` in the light and the dark theme, as <page>-light.png and <page>-dark.png
// in `folder`; the theme's variant is restored afterwards.
function saveScreenshots(testCase, theme, folder, item, page) {
    const before = theme.variant
    try {
        for (const [variant, suffix] of [[theme.light, "light"], [theme.dark, "dark"]]) {
            theme.variant = variant
            testCase.waitForRendering(item, 500)
            testCase.grabImage(item).save(folder + "/" + page + "-" + suffix + ".png")
        }
    } finally {
        theme.variant = before
    }
}
