/*
 * Checks that the lock admits one holder at a time and that its folder is accepted only as a
 * private, real directory. tryAcquire() reports through an outcome, a lock object that holds until
 * it is destroyed, and an error text. Each test works below a temporary root, so a running
 * program's lock is not touched.
 */
#include "Platform/SingleInstance/SingleInstanceLock.h"
#include "Platform/SingleInstance/SingleInstanceDirectory.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using Pelmo::Platform::SingleInstanceDirectory;
using Pelmo::Platform::SingleInstanceLock;
using Outcome = Pelmo::Platform::SingleInstanceLock::Outcome;

namespace {

// lstat() describes a link itself, not its target. The mask keeps the set-id and sticky bits, so
// comparing with 0700 also proves that these are clear. When the call fails, the zeroed status
// gives 0, which matches no expected mode.
mode_t modeOf(const QString& path) {
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 07777;
}

} // namespace

TEST(SingleInstanceLockTest, OnlyOneHolderUntilItIsReleased) {
    QTemporaryDir root;
    // Neither "run" nor the folder below it exists yet, so tryAcquire() has to create both.
    const QString runtime = root.path() + "/run/TirsaPelmo";

    auto first = SingleInstanceLock::tryAcquire(runtime);
    ASSERT_EQ(first.outcome, Outcome::Acquired) << first.error.toStdString();
    ASSERT_TRUE(first.lock);
    EXPECT_EQ(modeOf(runtime), 0700u);
    EXPECT_TRUE(QFile::exists(runtime + "/Pelmo.SingleInstance.lock"));

    // The lock excludes a second attempt even within the same process.
    auto second = SingleInstanceLock::tryAcquire(runtime);
    EXPECT_EQ(second.outcome, Outcome::HeldElsewhere);
    EXPECT_FALSE(second.lock);

    // Destroying the lock object is what releases it.
    first.lock.reset();
    auto third = SingleInstanceLock::tryAcquire(runtime);
    EXPECT_EQ(third.outcome, Outcome::Acquired);
}

TEST(SingleInstanceLockTest, UsesTheRuntimeFolderOfTheEnvironment) {
    QTemporaryDir root;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", root.path().toUtf8());
    // The variable is changed just before, so path() has to read it at the time of the call.
    EXPECT_EQ(SingleInstanceDirectory::path(), root.path() + "/TirsaPelmo");
    auto attempt = SingleInstanceLock::tryAcquire();
    EXPECT_EQ(attempt.outcome, Outcome::Acquired);
    EXPECT_TRUE(QFile::exists(root.path() + "/TirsaPelmo/Pelmo.SingleInstance.lock"));
    qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(SingleInstanceDirectoryTest, AcceptsOnlyAPrivateFolderOfOurs) {
    QTemporaryDir root;
    QString error;

    const QString loose = root.path() + "/loose";
    ASSERT_TRUE(QDir().mkdir(loose));
    ::chmod(QFile::encodeName(loose).constData(), 0777);
    // Permissions that are too wide are tightened from 0777 to 0700 instead of being refused.
    EXPECT_TRUE(SingleInstanceDirectory::ensure(loose, &error)) << error.toStdString();
    EXPECT_EQ(modeOf(loose), 0700u);

    const QString plainFile = root.path() + "/file";
    // The temporary QFile closes at the end of the statement and leaves an empty file behind.
    QFile(plainFile).open(QIODevice::WriteOnly);
    EXPECT_FALSE(SingleInstanceDirectory::ensure(plainFile, &error));
    EXPECT_FALSE(error.isEmpty());

    // A link could point the lock and the pipe anywhere; it is refused even to our own folder.
    const QString link = root.path() + "/link";
    ASSERT_TRUE(QFile::link(loose, link));
    EXPECT_FALSE(SingleInstanceDirectory::ensure(link, &error));
    auto attempt = SingleInstanceLock::tryAcquire(link);
    // A refused folder gives Failed, not HeldElsewhere, so it cannot be mistaken for another
    // running instance.
    EXPECT_EQ(attempt.outcome, Outcome::Failed);
    EXPECT_FALSE(attempt.error.isEmpty());
}
