#pragma once

#include <QString>

#include <memory>

namespace Pelmo::Platform {

// The lock that makes a process the only running instance of its user: an exclusive flock on
// a file in the per-user runtime folder, held until this object is destroyed. The kernel
// frees it when the process dies, so a killed instance never blocks the next start.
class SingleInstanceLock {
public:
    enum class Outcome { Acquired, HeldElsewhere, Failed };

    struct Attempt {
        Outcome outcome = Outcome::Failed;
        std::unique_ptr<SingleInstanceLock> lock; // set when acquired
        QString error;                            // English reason when failed
    };

    static constexpr const char* kFileName = "Pelmo.SingleInstance.lock";

    // Tries once, without waiting, in `directory` (default: SingleInstanceDirectory::path()).
    static Attempt tryAcquire();
    static Attempt tryAcquire(const QString& directory);

    // Whether this process holds the lock now: only the holder may serve the instance pipe,
    // since a start that could not tell whether it is the first must not answer for it.
    static bool isHeldByThisProcess();

    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

private:
    explicit SingleInstanceLock(int fd);
    int fd_;
};

} // namespace Pelmo::Platform
