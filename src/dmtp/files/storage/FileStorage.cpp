/*
 * Wraps one POSIX descriptor in positioned reads and writes that several holders can share. Open
 * creates the descriptor, checks that it is a regular file and passes it to the constructor.
 * Reads, writes and length changes then take lock_, check that the storage is open in the wanted
 * access and repeat a call interrupted by a signal. Dispose takes the same lock, so it cannot
 * close the descriptor in the middle of one of them.
 */
#include "dmtp/files/storage/FileStorage.h"

#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/codec/texts/Resources.h"
#include "dmtp/files/storage/FilePool.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmo::dmtp {

namespace {

// Takes the error from errno, so callers must let nothing overwrite errno after the failed call.
[[noreturn]] void ThrowSystemError(const std::string& path) {
    throw std::filesystem::filesystem_error("file storage", path,
                                            std::error_code(errno, std::generic_category()));
}

} // namespace

std::shared_ptr<FileStorage> FileStorage::Open(std::string path, std::string key, FileAccess access) {
    // Non-blocking, so that a named pipe put where a file is expected cannot hold a file
    // thread; it changes nothing for a regular file.
    const int flags =
        (access == FileAccess::Read ? O_RDONLY : O_WRONLY) | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int descriptor = -1;
    do {
        // The process umask narrows 0666: with 022 a new file gets 0644.
        descriptor = ::open(path.c_str(), flags, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        ThrowSystemError(path);
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int error = S_ISDIR(status.st_mode) ? EISDIR : (errno != 0 ? errno : EINVAL);
        ::close(descriptor);
        // close may change errno, so the saved value is put back for the throw.
        errno = error;
        ThrowSystemError(path);
    }
    const FileIdentity identity{static_cast<std::uint64_t>(status.st_dev),
                                static_cast<std::uint64_t>(status.st_ino)};
    return std::shared_ptr<FileStorage>(
        new FileStorage(std::move(path), std::move(key), access, descriptor, identity));
}

FileStorage::FileStorage(std::string path, std::string key, FileAccess access, int descriptor,
                         FileIdentity identity)
    : path_(std::move(path)), key_(std::move(key)), access_(access), identity_(identity),
      descriptor_(descriptor) {
    // Without this a storage not yet used would seem idle since the clock's epoch.
    Touch();
}

FileStorage::~FileStorage() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

FileStorage::TimePoint FileStorage::AccessTime() const {
    return TimePoint(TimePoint::duration(accessTicks_.load()));
}

void FileStorage::Touch() {
    accessTicks_.store(FilePool::Now().time_since_epoch().count());
}

// Callers hold lock_, so the storage cannot be disposed between this check and their system call.
void FileStorage::ThrowIfUnusable(FileAccess wanted) const {
    if (disposed_.load()) {
        throw ObjectDisposed("FileStorage", this);
    }
    if (wanted != access_) {
        throw DmtpError(CoreText(wanted == FileAccess::Read ? CoreResource::FileOnlyWrittenTo
                                                            : CoreResource::FileReadOnly,
                                 {path_}));
    }
}

std::int32_t FileStorage::Read(std::int64_t position, std::span<std::uint8_t> buffer) {
    Touch();
    std::lock_guard guard(lock_);
    ThrowIfUnusable(FileAccess::Read);
    ssize_t read = -1;
    do {
        // Gives 0 at or past the end of the file, which is not an error.
        read = ::pread(descriptor_, buffer.data(), buffer.size(), static_cast<off_t>(position));
    } while (read < 0 && errno == EINTR);
    if (read < 0) {
        ThrowSystemError(path_);
    }
    return static_cast<std::int32_t>(read);
}

void FileStorage::Write(std::int64_t position, std::span<const std::uint8_t> data) {
    Touch();
    std::lock_guard guard(lock_);
    ThrowIfUnusable(FileAccess::Write);
    std::size_t done = 0;
    // pwrite may take less than asked: if 4 of 10 bytes go out at position 100, the next round
    // sends 6 at 104. On an error the bytes already written stay in the file.
    while (done < data.size()) {
        const ssize_t written = ::pwrite(descriptor_, data.data() + done, data.size() - done,
                                         static_cast<off_t>(position) + static_cast<off_t>(done));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowSystemError(path_);
        }
        done += static_cast<std::size_t>(written);
    }
}

void FileStorage::Flush() {
    // Needs no lock, as the descriptor is not touched.
    if (disposed_.load()) {
        throw ObjectDisposed("FileStorage", this);
    }
    Touch();
}

// Works in either access and, without a Touch, does not count as one.
std::int64_t FileStorage::Length() {
    std::lock_guard guard(lock_);
    if (disposed_.load()) {
        throw ObjectDisposed("FileStorage", this);
    }
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) {
        ThrowSystemError(path_);
    }
    return static_cast<std::int64_t>(status.st_size);
}

void FileStorage::SetLength(std::int64_t length) {
    Touch();
    std::lock_guard guard(lock_);
    ThrowIfUnusable(FileAccess::Write);
    int result = -1;
    do {
        result = ::ftruncate(descriptor_, static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ThrowSystemError(path_);
    }
}

void FileStorage::Dispose() {
    std::lock_guard guard(lock_);
    // Set under the lock, yet atomic because Flush and IsDisposed read it without the lock.
    if (disposed_.exchange(true)) {
        return;
    }
    ::close(descriptor_);
    // Tells the destructor that there is nothing left to close.
    descriptor_ = -1;
}

} // namespace pelmo::dmtp
