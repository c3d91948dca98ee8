// Opens the real windows in a real display (Xvfb in the test run) and writes PNGs of the
// splash, the sign-in overlay and the main window in light and dark into the folder given as
// the first argument. Exits non-zero when a window does not appear or draws nothing.
#include "Core/WindowShell.h"
#include "ViewModels/MainViewModel.h"
#include "ViewModels/SplashViewModel.h"
#include "support/Platform/FakeNetworkInterfaceProvider.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(PelmoPlugin)

namespace {

using namespace Pelmo;

bool drawsSomething(const QImage& image) {
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

bool shoot(QQuickWindow* window, const QString& folder, const char* name) {
    QTest::qWait(300); // let transitions and the blur settle
    const QImage image = window->grabWindow();
    const QString path = folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    if (!drawsSomething(image) || !image.save(path)) {
        std::fprintf(stderr, "screenshot %s: nothing drawn or not saved\n", name);
        return false;
    }
    std::printf("screenshot %s\n", qPrintable(path));
    return true;
}

// Clicks the window's theme toggle until the theme shows `variant` (0 system, 1 light, 2 dark).
void setVariant(QQuickWindow* window, int variant) {
    QObject* toggle = window->findChild<QObject*>(QStringLiteral("themeToggle"));
    for (int i = 0; toggle && i < 3 && toggle->property("variant").toInt() != variant; ++i)
        QMetaObject::invokeMethod(toggle, "clicked");
}

int run(const QString& folder) {
    Platform::NetworkInterfaceInfo lan;
    lan.name = QStringLiteral("eth0");
    lan.isUp = true;
    // A documentation address: the sign-in needs one that is not loopback, and nothing here
    // connects to it (the overlay is closed before any sign-in is attempted).
    lan.ipv4Addresses = {QHostAddress(QStringLiteral("192.0.2.10"))};

    WindowShell shell(WindowShell::Options{
        .splashViewModel =
            [](QObject* parent) {
                // Slow enough to be seen, quick enough for a test.
                return new ViewModels::SplashViewModel(
                    {.random = [] { return 0.4; }, .interval = std::chrono::milliseconds(10)}, parent);
            },
        .mainViewModel =
            [lan](QObject* parent) {
                return new ViewModels::MainViewModel(
                    {.network = std::make_shared<Platform::FakeNetworkInterfaceProvider>(QList{lan})},
                    parent);
            },
        .trayAvailable = [] { return false; },
        .quit = [] {}});
    if (!shell.start() || !QTest::qWaitForWindowExposed(shell.splash(), 5000))
        return 1;
    if (!shoot(shell.splash(), folder, "splash"))
        return 1;
    if (!QTest::qWaitFor([&] { return shell.mainWindow() != nullptr; }, 10000) ||
        !QTest::qWaitForWindowExposed(shell.mainWindow(), 5000))
        return 1;
    QQuickWindow* main = shell.mainWindow();
    QObject* overlay = main->property("dialogHost").value<QObject*>();
    if (!overlay || !QTest::qWaitFor([&] { return overlay->property("isModalOpen").toBool(); }, 5000)) {
        std::fprintf(stderr, "the sign-in overlay did not open\n");
        return 1;
    }
    setVariant(main, 1);
    bool ok = shoot(main, folder, "signin-light");
    setVariant(main, 2);
    ok = shoot(main, folder, "signin-dark") && ok;

    QMetaObject::invokeMethod(overlay->property("viewModel").value<QObject*>(), "Close");
    if (!QTest::qWaitFor([&] { return !overlay->property("isModalOpen").toBool(); }, 5000))
        return 1;
    ok = shoot(main, folder, "main-dark") && ok;
    setVariant(main, 1);
    ok = shoot(main, folder, "main-light") && ok;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + "/state").toUtf8());
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    const int status = run(folder);
    // The scene graph releases the destroyed windows' textures through deferred deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return status;
}
