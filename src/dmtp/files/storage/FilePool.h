#pragma once

#include "dmtp/codec/texts/Result.h"
#include "dmtp/files/storage/FileAccess.h"
#include "dmtp/files/storage/FileStorage.h"
#include "dmtp/files/storage/FileStorageHandle.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace pelmo::dmtp {

// The process-wide pool of open files: one storage per full path, with a reference count and
// the access it was opened with. Created at first use and never destroyed; its sweep runs on
// the protocol's thread pool and ends with DmtpThreadPool::Shutdown.
class FilePool {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Clock = TimePoint (*)();
    static constexpr std::chrono::milliseconds SweepInterval{60'000};

    // Takes one reference for the caller, who releases it through the handle. A missing file
    // is created empty, also for reading. A path open in the other access fails with the
    // FileOnlyWrittenTo or FileReadOnly text; an empty path with an argument-null error.
    static FileStorageHandle GetFileStorageForRead(const std::string& path);
    static FileStorageHandle GetFileStorageForWrite(const std::string& path);
    // The same, with the opening done on the file threads.
    static asio::awaitable<FileStorageHandle> GetFileStorageForReadAsync(std::string path);
    static asio::awaitable<FileStorageHandle> GetFileStorageForWriteAsync(std::string path);

    // 0 when no storage is pooled under the path.
    static std::int32_t GetReferenceCount(const std::string& path);
    // Lowers the count of whatever storage is pooled under the path now, on behalf of no
    // particular holder (a handle that later releases its own reference then finds its
    // storage closed and leaves the pool alone). At 0 the storage is closed at once, or
    // after `delay` when that is above 0.
    static Result TryReleaseFile(const std::string& path, std::chrono::milliseconds delay = {});
    // After `delay`, closes the storage pooled under the path when its count is exactly 0
    // and it is still the same storage.
    static void DelayRunReleaseFile(const std::string& path, std::chrono::milliseconds delay);

    // One pass of the periodic sweep: closes the storages that have been idle longer than
    // their AccessTimeout and that no holder holds any more (their count is down to 0 with a
    // delayed close still pending). Every counted reference belongs to a live handle, so the
    // sweep never lowers a count itself. Closing happens on the file threads. Answers how
    // many storages it took out of the pool.
    static std::size_t Sweep();

    // The clock of access times and of the sweep; nullptr restores the system clock.
    static void SetClock(Clock clock);
    static TimePoint Now();

    // The full path of a file (absolute and normalised).
    static std::string GetFullPath(const std::string& path);
    // What decides "the same file": the full path, compared without regard to case where the
    // default file system ignores it (macOS), so that two spellings of one file meet.
    static std::string KeyOf(const std::string& path);

private:
    friend class FileStorageHandle;

    static FileStorageHandle Get(const std::string& path, FileAccess access);
    static std::shared_ptr<FileStorage> Take(const std::string& path, FileAccess access);
    // Lowers the count of exactly this storage; closes it at 0 if the pool still holds it,
    // on this thread or, with closeLater, on the file threads.
    static Result Release(const std::shared_ptr<FileStorage>& storage, std::chrono::milliseconds delay,
                          bool closeLater);
    // Lowers the count of exactly this storage, takes it out of the pool if it is still the
    // one pooled under its path, and closes it on this thread, whatever the count.
    static Result Close(const std::shared_ptr<FileStorage>& storage);
};

} // namespace pelmo::dmtp
