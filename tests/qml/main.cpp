#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(PelmoPlugin)
Q_IMPORT_QML_PLUGIN(PelmoTestPlugin)

class Setup : public QObject {
    Q_OBJECT
public slots:
    // Qt 6.4 puts the modules' layouts under qrc:/<URI>.
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        // Where the layout tests write their screenshots; empty: none are taken.
        engine->rootContext()->setContextProperty(QStringLiteral("screenshotFolder"),
                                                  qEnvironmentVariable("PELMO_SCREENSHOT_DIR"));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(pelmo_qml, Setup)

#include "main.moc"
