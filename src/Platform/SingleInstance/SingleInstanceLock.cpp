/*
 * Takes an flock without waiting and ties it to an object's lifetime. tryAcquire() first secures
 * the folder, then returns an Attempt that either owns the lock object or tells why there is none.
 * The constructor and destructor keep locksHeld in step, and isHeldByThisProcess() reads that
 * count.
 */
#include "Platform/SingleInstance/SingleInstanceLock.h"

#include "Platform/SingleInstance/SingleInstanceDirectory.h"

#include <QFile>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Pelmo::Platform {

namespace {
std::atomic<int> locksHeld{0};
}

SingleInstanceLock::SingleInstanceLock(int fd) : fd_(fd) {
    ++locksHeld;
}

bool SingleInstanceLock::isHeldByThisProcess() {
    return locksHeld.load() > 0;
}

SingleInstanceLock::Attempt SingleInstanceLock::tryAcquire() {
    return tryAcquire(SingleInstanceDirectory::path());
}

SingleInstanceLock::Attempt SingleInstanceLock::tryAcquire(const QString& directory) {
    // Starts as Failed, so the early returns only need to fill in the error.
    Attempt attempt;
    if (!SingleInstanceDirectory::ensure(directory, &attempt.error))
        return attempt;

    const QByteArray path = QFile::encodeName(directory + QLatin1Char('/') + QLatin1String(kFileName));
    // Close-on-exec: a program this process starts must not inherit the instance's lock.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        attempt.error = QStringLiteral("cannot open the single-instance lock file");
        return attempt;
    }
    int result = 0;
    do {
        // An flock belongs to the open file, not to the process, so a second attempt in this same
        // process also ends as HeldElsewhere. A call interrupted by a signal is repeated.
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            attempt.outcome = Outcome::HeldElsewhere;
        } else {
            attempt.error = QStringLiteral("cannot lock the single-instance lock file");
        }
        return attempt;
    }
    attempt.outcome = Outcome::Acquired;
    attempt.lock.reset(new SingleInstanceLock(fd));
    return attempt;
}

SingleInstanceLock::~SingleInstanceLock() {
    ::close(fd_);
    --locksHeld;
}

} // namespace Pelmo::Platform
