/*
 * Finds layouts through two fixed tables, one for pages and one for dialogs, keyed by the short
 * class name of the view model. Both lookups share layoutUrl, which turns a null object or an
 * unknown class into an empty URL. Because the link is by name, renaming a view model class
 * requires changing its key here.
 */
#include "Converters/ViewLocator.h"

#include <QHash>

namespace Pelmo::Converters {

namespace {

QUrl layoutUrl(const QHash<QString, QString>& layouts, const QObject* data) {
    if (!data)
        return {};
    const QString layout = layouts.value(ViewLocator::shortTypeName(data));
    // An unknown class yields an empty text, which must not be joined to the prefix, or the result
    // would be a non-empty URL that names no layout.
    return layout.isEmpty() ? QUrl() : QUrl(QStringLiteral("qrc:/Pelmo/") + layout);
}

} // namespace

QString ViewLocator::shortTypeName(const QObject* data) {
    if (!data)
        return {};
    // The meta-object is virtual, so this is the object's actual class. A subclass without
    // Q_OBJECT reports the name of its base.
    const QString name = QString::fromLatin1(data->metaObject()->className());
    const qsizetype separator = name.lastIndexOf(QLatin1String("::"));
    // Only the part after the last separator is kept, so A::B::MainViewModel gives MainViewModel.
    return separator < 0 ? name : name.mid(separator + 2);
}

QUrl ViewLocator::viewUrl(QObject* data) const {
    static const QHash<QString, QString> pages{
        {QStringLiteral("PrintersViewViewModel"), QStringLiteral("Pages/PrintersView.qml")},
        {QStringLiteral("ScanViewViewModel"), QStringLiteral("Pages/ScanView.qml")},
        {QStringLiteral("PendingFileViewViewModel"), QStringLiteral("Pages/PendingFileView.qml")},
        {QStringLiteral("MyDeviceViewViewModel"), QStringLiteral("Pages/MyDeviceView.qml")},
        {QStringLiteral("SettingsViewViewModel"), QStringLiteral("Pages/SettingsView.qml")},
        {QStringLiteral("FeedbackViewViewModel"), QStringLiteral("Pages/FeedbackView.qml")},
    };
    return layoutUrl(pages, data);
}

QString ViewLocator::notFoundText(QObject* data) const {
    if (!data)
        return {};
    // PrintersViewViewModel, for example, would be shown as PrintersView.
    return QStringLiteral("Not Found: ") + shortTypeName(data).remove(QStringLiteral("ViewModel"));
}

QUrl ViewLocator::dialogUrl(QObject* data) const {
    static const QHash<QString, QString> dialogs{
        {QStringLiteral("CustomDemoDialogViewModel"), QStringLiteral("Dialogs/CustomDemoDialog.qml")},
        {QStringLiteral("ModifyPasswordDialogViewModel"), QStringLiteral("Dialogs/ModifyPasswordDialog.qml")},
    };
    return layoutUrl(dialogs, data);
}

} // namespace Pelmo::Converters
