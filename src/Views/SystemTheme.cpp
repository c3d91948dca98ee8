/*
 * Judges darkness from the palette's window colour, once at construction and again whenever the
 * filter on the application object sees its palette change.
 */
#include "Views/SystemTheme.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace Pelmo::Views {

SystemTheme::SystemTheme(QObject* parent) : QObject(parent) {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
    refresh();
}

void SystemTheme::refresh() {
    // Lightness runs from 0 to 255: a window of #202020 gives 32 and counts as dark, #f0f0f0 gives
    // 240 and does not.
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    if (dark == dark_)
        return;
    dark_ = dark;
    emit darkChanged();
}

bool SystemTheme::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        refresh();
    return QObject::eventFilter(watched, event);
}

} // namespace Pelmo::Views
