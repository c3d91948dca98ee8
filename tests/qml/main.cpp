#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(PelmoPlugin)
Q_IMPORT_QML_PLUGIN(PelmoTestPlugin)

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        // Qt 6.4 puts the modules' layouts under qrc:/<URI>.
        engine->addImportPath(QStringLiteral("qrc:/"));
        // The test cases' test_screenshots functions save their pictures there; they skip
        // when it is empty.
        const QString folder = qEnvironmentVariable("PELMO_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            QDir().mkpath(folder);
        engine->rootContext()->setContextProperty(QStringLiteral("screenshotFolder"), folder);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(pelmo_qml, Setup)

#include "main.moc"
