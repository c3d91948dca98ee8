#include "PelmoProcessFixture.h"

#include "Platform/InstallLayout.h"
#include "Platform/SingleInstance/InstancePipePath.h"
#include "Platform/SingleInstance/StartConfirmationListener.h"
#include "Services/Update/UnconfirmedRelease.h"
#include "Services/Update/UpdateConfirmation.h"

#include <unistd.h>

using Pelmo::Platform::InstallLayout;
using Pelmo::Platform::InstancePipePath;
using Pelmo::Platform::StartConfirmationListener;
using Pelmo::Services::UnconfirmedRelease;
using Pelmo::Services::UpdateConfirmation;

namespace {

// The built program as an installed copy: <root>/versions/<version>/pelmo (a hard link where
// the file system allows, so nothing large is copied), the marker and the active link. The
// root lies in the build folder, on the program's own file system.
class InstalledCopy {
public:
    InstalledCopy(const QString& program, const QString& buildFolder, const QString& version)
        : root_(buildFolder + QStringLiteral("/installed-XXXXXX")), layout_(root_.path()) {
        QDir().mkpath(layout_.versionDirectory(version));
        QFile marker(root_.path() + QLatin1Char('/') + QLatin1String(InstallLayout::kMarker));
        marker.open(QIODevice::WriteOnly);
        const QString executable = layout_.versionDirectory(version) + QStringLiteral("/pelmo");
        if (::link(QFile::encodeName(program).constData(), QFile::encodeName(executable).constData()) != 0)
            QFile::copy(program, executable);
        layout_.activate(version);
    }

    bool isValid() const { return root_.isValid() && QFileInfo(layout_.launcher()).isExecutable(); }
    const InstallLayout& layout() const { return layout_; }

private:
    QTemporaryDir root_;
    InstallLayout layout_;
};

class InstalledCopyTest : public PelmoProcessFixture {};

} // namespace

// The first instance is in the middle of an update (an unfinished unpacking) and has release
// folders a start would prune: a second start that only forwards its arguments touches none.
TEST_F(InstalledCopyTest, ASecondStartThatForwardsLeavesTheInstallFoldersAlone) {
    InstalledCopy install(binary(), buildFolder(), QStringLiteral("1.0.0"));
    ASSERT_TRUE(install.isValid());
    useBinary(install.layout().launcher());
    QProcess* first = start({});
    ASSERT_TRUE(waitForLog("Application starting up"));

    const QStringList busy = {install.layout().versionDirectory(QStringLiteral("9.9.9.tmp")),
                              install.layout().versionDirectory(QStringLiteral("0.5.0")),
                              install.layout().versionDirectory(QStringLiteral("0.6.0"))};
    for (const QString& folder : busy)
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/lib")));
    QProcess* second = start({"pelmo://login?code=A&state=S"});
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_EQ(second->exitCode(), 0);
    for (const QString& folder : busy)
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/lib"))) << folder.toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
    terminate(first);
}

// The new copy of an update, started with the one-time value, sends it over the instance pipe
// once its main window is up and clears the installation's unconfirmed mark.
TEST_F(InstalledCopyTest, TheUpdatedProgramConfirmsItsStartOnceItsWindowIsUp) {
    InstalledCopy install(binary(), buildFolder(), QStringLiteral("1.2.0"));
    ASSERT_TRUE(install.isValid());
    ASSERT_TRUE(QDir().mkpath(install.layout().versionDirectory(QStringLiteral("1.0.0"))));
    UnconfirmedRelease::mark(install.layout(), QStringLiteral("1.2.0"), QStringLiteral("1.0.0"));
    useBinary(install.layout().launcher());

    // This test plays the previous copy, which handed the pipe's path over to listen there.
    StartConfirmationListener previousCopy(InstancePipePath::in(runtimeFolder()));
    ASSERT_TRUE(previousCopy.listen());
    const QByteArray value = "00112233445566778899aabbccddeeff";
    addEnvironment(QString::fromLatin1(UpdateConfirmation::kEnvironmentVariable), QString::fromLatin1(value));
    QProcess* updated = start({});
    EXPECT_TRUE(previousCopy.waitFor(UpdateConfirmation::lineFor(value),
                                     std::chrono::steady_clock::now() + std::chrono::seconds(60)));
    ASSERT_TRUE(waitForLog("Updated program confirmed its start"));
    EXPECT_TRUE(log().contains("Main window shown"));
    EXPECT_FALSE(UnconfirmedRelease::find(install.layout()));
    EXPECT_EQ(install.layout().activeVersion(), QStringLiteral("1.2.0"))
        << "the awaited start rolled itself back";
    EXPECT_TRUE(QFileInfo::exists(install.layout().versionDirectory(QStringLiteral("1.0.0"))));
    terminate(updated);
}
