#pragma once

#include "dmtp/files/storage/FileAccess.h"

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace pelmo::dmtp {

class FilePool;

// What the file system says a file is: two paths that reach the same file share it, however
// they are spelled.
struct FileIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// One open file of the pool, shared by everyone who uses that path. Reads and writes take an
// explicit position, so users at different offsets never disturb each other.
//
// The plain operations block on the disk; the *Async ones run them on DmtpFileIoExecutor and
// resume the caller on its own executor. Only the plain operations take the storage's lock,
// so in the program the lock is only ever taken on the file threads.
class FileStorage : public std::enable_shared_from_this<FileStorage> {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    ~FileStorage();
    FileStorage(const FileStorage&) = delete;
    FileStorage& operator=(const FileStorage&) = delete;

    // The full path the pool knows the file by.
    const std::string& Path() const { return path_; }
    // What decides "the same file" in the pool (see FilePool::GetFullPath).
    const std::string& Key() const { return key_; }
    FileAccess Access() const { return access_; }
    // Of the file as it was opened.
    const FileIdentity& Identity() const { return identity_; }
    std::int32_t ReferenceCount() const { return references_.load(); }
    bool IsDisposed() const { return disposed_.load(); }

    // Creation and the last read, write or flush, on the pool's clock.
    TimePoint AccessTime() const;
    std::chrono::milliseconds AccessTimeout() const { return std::chrono::milliseconds(timeoutMs_.load()); }
    void SetAccessTimeout(std::chrono::milliseconds timeout) { timeoutMs_.store(timeout.count()); }

    // One read of up to buffer.size() bytes at `position`; fewer at the end of the file.
    std::int32_t Read(std::int64_t position, std::span<std::uint8_t> buffer);
    // Writes all of `data` at `position`.
    void Write(std::int64_t position, std::span<const std::uint8_t> data);
    // The bytes already are with the operating system (there is no buffer of our own), so
    // this only checks that the file is still open and counts as an access. It does not
    // force the data to the disk.
    void Flush();
    std::int64_t Length();
    // Cuts the file to `length` bytes, or extends it with zeros.
    void SetLength(std::int64_t length);
    // Closes the file once; later calls do nothing.
    void Dispose();

    // The buffers must stay valid until the operation completes.
    asio::awaitable<std::int32_t> ReadAsync(std::int64_t position, std::span<std::uint8_t> buffer);
    asio::awaitable<void> WriteAsync(std::int64_t position, std::span<const std::uint8_t> data);
    asio::awaitable<void> FlushAsync();
    asio::awaitable<std::int64_t> LengthAsync();
    asio::awaitable<void> DisposeAsync();

private:
    friend class FilePool;

    // Opens or creates the file (also for reading: a missing file is created empty). A link
    // is never followed and anything but a regular file is refused, without waiting for it.
    static std::shared_ptr<FileStorage> Open(std::string path, std::string key, FileAccess access);
    FileStorage(std::string path, std::string key, FileAccess access, int descriptor, FileIdentity identity);

    void Touch();
    void ThrowIfUnusable(FileAccess wanted) const;

    const std::string path_;
    const std::string key_;
    const FileAccess access_;
    const FileIdentity identity_;
    // Changed only under the pool's map lock (see FilePool), read anywhere.
    std::atomic<std::int32_t> references_{0};
    std::atomic<std::int64_t> accessTicks_{0};
    std::atomic<std::int64_t> timeoutMs_{60'000};
    std::atomic<bool> disposed_{false};
    // Around every read, write and close: a close racing a write could otherwise let the
    // write reach a descriptor the system has already handed to another file.
    std::mutex lock_;
    int descriptor_ = -1;
};

} // namespace pelmo::dmtp
