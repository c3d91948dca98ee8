#pragma once

#include <QString>

#include <optional>

namespace Pelmo::Platform {

// The folders of an installed copy (Linux):
//   <root>/.pelmo-install            marker written by the installer
//   <root>/versions/<version>/pelmo  one folder per installed release
//   <root>/active -> versions/<v>    the release that starts; swapped atomically by updates
//   <root>/updates/                  downloads waiting to be applied
// Launchers and the login item start <root>/active/pelmo, which survives every update.
// A copy that runs from anywhere else (a build tree, a copied binary) is not installed.
class InstallLayout {
public:
    static constexpr const char* kMarker = ".pelmo-install";
    static constexpr const char* kExecutable = "pelmo";

    // The installation that `executablePath` runs from, if it is one.
    static std::optional<InstallLayout> locate(const QString& executablePath);
    // The installation of this process.
    static std::optional<InstallLayout> current();
    // What starts this program at login: the installation's launcher, else the executable.
    static QString stableLauncher();

    explicit InstallLayout(QString root);

    QString root() const { return root_; }
    QString versionsDirectory() const;
    QString versionDirectory(const QString& version) const;
    QString activeLink() const;
    QString launcher() const;
    QString updatesDirectory() const;
    // The release folder `active` points at; empty when the link is missing or broken.
    QString activeVersion() const;

    // Points `active` at versions/<version> by renaming a new link over the old one, so a
    // reader sees either the old release or the new one. Throws std::runtime_error.
    void activate(const QString& version) const;

    // Deletes the release folders no start can need any more: all but the active one, the
    // one `running` names and the newest older than the active one (kept for rollback), and
    // every unfinished unpacking. Failures are left for the next start.
    void prune(const QString& running) const;

private:
    QString root_;
};

} // namespace Pelmo::Platform
