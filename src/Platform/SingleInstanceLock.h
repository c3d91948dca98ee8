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

    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

private:
    explicit SingleInstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace Pelmo::Platform
