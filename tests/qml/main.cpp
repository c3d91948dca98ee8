#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(PelmoPlugin)
Q_IMPORT_QML_PLUGIN(PelmoTestPlugin)

class Setup : public QObject {
    Q_OBJECT
public slots:
    // Qt 6.4 puts the modules' layouts under qrc:/<URI>.
    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }
};

QUICK_TEST_MAIN_WITH_SETUP(pelmo_qml, Setup)

#include "main.moc"
