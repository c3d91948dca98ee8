/*
 * Keeps one process-wide window pointer that turns null when the window is destroyed, and returns
 * it only while a QGuiApplication exists.
 */
#include "Platform/ApplicationExtensions.h"

#include <QGuiApplication>
#include <QPointer>

namespace Pelmo::Platform {

namespace {
QPointer<QWindow>& mainWindow() {
    static QPointer<QWindow> window;
    return window;
}
} // namespace

QWindow* ApplicationExtensions::GetTopLevel() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    return mainWindow().data();
}

void ApplicationExtensions::setMainWindow(QWindow* window) {
    mainWindow() = window;
}

} // namespace Pelmo::Platform
