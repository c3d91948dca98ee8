#include "Platform/QtClipboardReader.h"

#include <QClipboard>
#include <QGuiApplication>

namespace Pelmo::Platform {

std::optional<QString> QtClipboardReader::text() {
    // A QCoreApplication has no clipboard, and asking for one would crash.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return std::nullopt;
    return bounded(clipboard->text(QClipboard::Clipboard));
}

} // namespace Pelmo::Platform
