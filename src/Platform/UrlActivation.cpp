/*
 * Turns open-URL events of the application object into a signal, through one filter that the
 * application owns; file events and events of other objects go on to QObject.
 */
#include "Platform/UrlActivation.h"

#include <QCoreApplication>
#include <QFileOpenEvent>
#include <QPointer>

namespace Pelmo::Platform {

UrlActivation* UrlActivation::instance() {
    // QPointer falls back to null when the application deletes its child, so no dangling filter is
    // returned.
    static QPointer<UrlActivation> installed;
    QCoreApplication* application = QCoreApplication::instance();
    if (!installed && application) {
        installed = new UrlActivation(application);
        application->installEventFilter(installed);
    }
    return installed;
}

bool UrlActivation::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::FileOpen || watched != QCoreApplication::instance())
        return QObject::eventFilter(watched, event);
    const QUrl url = static_cast<QFileOpenEvent*>(event)->url();
    if (url.isLocalFile() || url.scheme().isEmpty())
        return QObject::eventFilter(watched, event);
    emit activated(url.toString(QUrl::FullyEncoded));
    return true;
}

} // namespace Pelmo::Platform
