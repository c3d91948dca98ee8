/*
 * Keeps a fixed table of icon keys and path data and searches it from the front. The table is
 * built on the first call and shared by reference afterwards, and its entries point to string
 * literals, which live as long as the program.
 */
#include "Converters/IconSet.h"

namespace Pelmo::Converters {

// The local static is initialised once, even with several threads, and is ready for callers that
// run during static initialisation elsewhere.
const QList<IconSet::Icon>& IconSet::icons() {
    static const QList<Icon> set{
        {"VeylIconPrint", "M7 3h10v5H7z M4 9h16a1 1 0 0 1 1 1v7h-4v4H7v-4H3v-7a1 1 0 0 1 1-1z M9 15v4h6v-4z"},
        {"VeylIconFolderOpen", "M3 5h6l2 2h8v3H7l-3 9H3z M7.5 11H22l-3.5 9H4z"},
        {"VeylIconFile", "M6 2h8l5 5v15H6z M14 2v5h5 M9 12h7 M9 16h7"},
        {"VeylIconSetting",
         "M12 8a4 4 0 1 0 0.01 0z M10.5 2h3l.5 3 2 1 2.5-1.7 2.1 2.1L19 8.9l.8 2 3 .6v3l-3 .5-.8 2 1.7 2.5"
         "-2.1 2.1-2.5-1.7-2 .8-.5 3h-3l-.5-3-2-.8-2.5 1.7-2.1-2.1L5 17l-.8-2-3-.5v-3l3-.6.8-2-1.7-2.5 2.1"
         "-2.1L8 6l2-1z"},
        {"VeylIconUser", "M12 3a4.5 4.5 0 1 0 0.01 0z M3.5 21c0-4.5 3.8-7.5 8.5-7.5s8.5 3 8.5 7.5z"},
        {"VeylIconCustomerSupport",
         "M4 13v-1a8 8 0 0 1 16 0v1 M3 13h4v6H3z M17 13h4v6h-4z M19 19c0 2-2 3-5 3h-2"},
        {"VeylIconSun",
         "M12 7a5 5 0 1 0 0.01 0z M12 1v3 M12 20v3 M1 12h3 M20 12h3 M4.2 4.2l2.1 2.1 M17.7 17.7l2.1 2.1"
         " M4.2 19.8l2.1-2.1 M17.7 6.3l2.1-2.1"},
        {"VeylIconMoon", "M20 15A9 9 0 0 1 9 4a8 8 0 1 0 11 11z"},
        {"VeylIconDesktop", "M2 4h20v13H2z M8 21h8 M12 17v4"},
        {"VeylIconPlus", "M11 4h2v7h7v2h-7v7h-2v-7H4v-2h7z"},
        {"VeylIconEyeOpened", "M1.5 12C4 7 7.8 4.5 12 4.5S20 7 22.5 12c-2.5 5-6.3 7.5-10.5 7.5S4 17 1.5 12z"
                              " M12 8.5a3.5 3.5 0 1 0 0.01 0z"},
    };
    return set;
}

// The comparison is exact and case-sensitive. If a key were entered twice, the first entry would
// win and the second would never be reached.
QString IconSet::path(const QString& key) {
    for (const Icon& icon : icons()) {
        if (key == QLatin1String(icon.key))
            return QString::fromLatin1(icon.path);
    }
    // The result is null rather than merely empty, because IconNameToPathConverter tests isNull to
    // decide on its fallback.
    return {};
}

} // namespace Pelmo::Converters
