/*
 * Keeps the login item as a single file: adding writes the entry, removing deletes it. The
 * launcher and the folder are functions called again at each use, not values fixed at
 * construction. Both operations do their work without suspending, and their exceptions reach
 * whoever awaits the task.
 */
#include "Platform/LoginItems/XdgAutostartLoginItems.h"

#include "Platform/InstallLayout.h"
#include "Platform/LoginItems/DesktopEntryText.h"
#include "Platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <stdexcept>

namespace Pelmo::Platform {

XdgAutostartLoginItems::XdgAutostartLoginItems(std::function<QString()> launcher,
                                               std::function<QString()> directory)
    : launcher_(launcher ? std::move(launcher) : [] { return InstallLayout::stableLauncher(); }),
      directory_(directory ? std::move(directory) : [] { return Paths::autostartDirectory(); }) {}

// The file name does not depend on the request, so adding under a new name still replaces the same
// entry.
QString XdgAutostartLoginItems::entryPath() const {
    return directory_() + QLatin1Char('/') + QLatin1String(kFileName);
}

QByteArray XdgAutostartLoginItems::entryText(const QString& name, const QString& program) {
    // Both values go into one arg() call, which substitutes them in a single pass: a name holding
    // "%2" stays as it is instead of receiving the program.
    const QString text =
        QStringLiteral("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=%1\n"
                       "Exec=%2\n"
                       "Terminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n")
            .arg(DesktopEntryText::stringValue(name), DesktopEntryText::execArgument(program));
    return text.toUtf8();
}

QCoro::Task<LoginItemRun> XdgAutostartLoginItems::add(LoginItemRequest request) {
    // Built first, so a name or path that is refused throws before the folder or file is touched.
    const QByteArray text = entryText(request.name, launcher_());
    if (!QDir().mkpath(directory_()))
        throw std::runtime_error("cannot create the autostart folder");
    QSaveFile file(entryPath());
    // Until commit() succeeds, an existing entry stays unchanged; a failed open or write leaves
    // only the temporary file to discard.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw std::runtime_error("cannot write the autostart entry: " + file.errorString().toStdString());
    co_return LoginItemRun{.started = true, .exitCode = 0, .standardError = {}};
}

QCoro::Task<LoginItemRun> XdgAutostartLoginItems::remove(LoginItemRequest request) {
    Q_UNUSED(request);
    QFile file(entryPath());
    if (file.exists() && !file.remove())
        throw std::runtime_error("cannot remove the autostart entry: " + file.errorString().toStdString());
    co_return LoginItemRun{.started = true, .exitCode = 0, .standardError = {}};
}

} // namespace Pelmo::Platform
