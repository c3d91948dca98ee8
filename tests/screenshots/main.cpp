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
#include <cstdlib>
#include <cstring>
#include <memory>

#ifdef PELMO_HAS_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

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

#ifdef PELMO_HAS_XCB
template <class Reply> using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

// The title the window manager is given (_NET_WM_NAME), which the platform may have extended
// beyond QWindow::title; empty when not on X11.
QString platformTitle(QWindow* window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return {};
    xcb_connection_t* connection = x11->connection();
    const auto atom = [connection](const char* name) {
        XcbReply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
                nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    const xcb_atom_t name = atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, static_cast<xcb_window_t>(window->winId()), name, utf8, 0, 1024),
            nullptr),
        &std::free);
    if (!reply)
        return {};
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}
#else
QString platformTitle(QWindow*) {
    return {};
}
#endif

// The window manager shows exactly the window's own title (checked where the platform tells it).
bool titleShownAsIs(QWindow* window, const QString& expected) {
    const QString shown = platformTitle(window);
    if (window->title() == expected && (shown.isEmpty() || shown == expected))
        return true;
    std::fprintf(stderr, "title \"%s\" shown as \"%s\", expected \"%s\"\n", qPrintable(window->title()),
                 qPrintable(shown), qPrintable(expected));
    return false;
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
    if (!shoot(shell.splash(), folder, "splash") ||
        !titleShownAsIs(shell.splash(), QStringLiteral("正在启动汀岚栖禾...")))
        return 1;
    if (!QTest::qWaitFor([&] { return shell.mainWindow() != nullptr; }, 10000) ||
        !QTest::qWaitForWindowExposed(shell.mainWindow(), 5000))
        return 1;
    QQuickWindow* main = shell.mainWindow();
    if (!titleShownAsIs(main, QStringLiteral("汀岚栖禾")))
        return 1;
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
