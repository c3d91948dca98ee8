/*
 * Keeps the record of a release switch that can still be undone, as a two-line text file in the
 * installation root: the candidate first, the previous release second. The file is the only state,
 * so each call works from what is on disk. Rolling back reads it through find(), compares it with
 * the active version, switches and then removes it.
 */
#include "Services/Update/UnconfirmedRelease.h"

#include "Services/Update/UpdateVersion.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <stdexcept>

namespace Pelmo::Services {

namespace {

constexpr qint64 kMaxBytes = 256;

QString markPath(const Platform::InstallLayout& layout) {
    return layout.root() + QLatin1Char('/') + QLatin1String(UnconfirmedRelease::kFile);
}

bool isReleaseName(const QString& name) {
    return UpdateVersion::parse(name).has_value();
}

} // namespace

void UnconfirmedRelease::mark(const Platform::InstallLayout& layout, const QString& candidate,
                              const QString& previous) {
    if (!isReleaseName(candidate) || !isReleaseName(previous))
        throw std::runtime_error("cannot mark a release that has no release name");
    QSaveFile file(markPath(layout));
    const QByteArray bytes = (candidate + QLatin1Char('\n') + previous + QLatin1Char('\n')).toUtf8();
    // The commit runs only after a complete write. Otherwise the temporary file is dropped and an
    // earlier mark stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error("cannot mark the new release as unconfirmed: " +
                                 file.errorString().toStdString());
}

std::optional<UnconfirmedRelease> UnconfirmedRelease::find(const Platform::InstallLayout& layout) {
    QFile file(markPath(layout));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QStringList lines = QString::fromUtf8(file.read(kMaxBytes)).split(QLatin1Char('\n'));
    // "A\nB\n" splits into "A", "B" and an empty part, so two parts are the minimum and later ones
    // are ignored.
    if (lines.size() < 2 || !isReleaseName(lines[0]) || !isReleaseName(lines[1]))
        return std::nullopt;
    return UnconfirmedRelease{lines[0], lines[1]};
}

void UnconfirmedRelease::clear(const Platform::InstallLayout& layout) {
    QFile::remove(markPath(layout));
}

std::optional<QString> UnconfirmedRelease::rollBack(const Platform::InstallLayout& layout) {
    const auto found = find(layout);
    if (!found) {
        clear(layout); // unreadable: nothing it names can be trusted
        return std::nullopt;
    }
    if (layout.activeVersion() != found->candidate) {
        clear(layout);
        return std::nullopt;
    }
    if (!QFileInfo(layout.versionDirectory(found->previous)).isDir())
        throw std::runtime_error("the release to roll back to is gone");
    // Switching comes before clearing: the other order would lose the name of the previous release
    // if the switch threw.
    layout.activate(found->previous);
    clear(layout);
    return found->candidate;
}

} // namespace Pelmo::Services
