/*
 * Keeps open files in one process-wide map keyed by normalised path, so that users of one path
 * share a descriptor and a count. Take finds or opens a storage and counts the caller in; Release
 * counts it out and, at zero, closes it at once or leaves that to a timer; Close shuts the file
 * whatever the count; Sweep collects storages left idle. The map and the counts change together
 * under mapLock, while files are opened and closed outside it. Where both locks are needed,
 * creationLock is taken first.
 */
#include "dmtp/files/storage/FilePool.h"

#include "dmtp/async/DmtpFileIoExecutor.h"
#include "dmtp/async/DmtpThreadPool.h"
#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/codec/texts/DmtpLogText.h"
#include "dmtp/codec/texts/Resources.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace pelmo::dmtp {

namespace {

// Null stands for the system clock. Atomic, so it can be replaced while other threads read the
// time.
std::atomic<FilePool::Clock> g_clock{nullptr};

// Runs on the file threads. A path may carry a peer's file name: it is escaped for the log.
void Close(const std::shared_ptr<FileStorage>& storage) noexcept {
    // Nobody waits for the outcome here, so a failure ends in the log. The inner catch keeps a
    // failure of the logging itself from leaving this noexcept function, which would end the
    // process.
    try {
        storage->Dispose();
    } catch (const std::exception& error) {
        try {
            spdlog::warn("FilePool: closing {} failed: {}", DmtpLogText::Escape(storage->Path()),
                         DmtpLogText::Escape(error.what()));
        } catch (...) {
        }
    }
}

void CloseOnFileThreads(std::shared_ptr<FileStorage> storage) {
    asio::post(DmtpFileIoExecutor::Executor(), [storage = std::move(storage)] { Close(storage); });
}

// Never destroyed: the file threads and the sweep may reach it until the very end.
class PoolState {
public:
    PoolState() : timer_(DmtpThreadPool::Executor()) {
        DmtpFileIoExecutor::Instance();
        storages.reserve(31);
        ScheduleSweep();
    }

    // Guards the map and every count; never held while a disk is touched.
    std::mutex mapLock;
    std::unordered_map<std::string, std::shared_ptr<FileStorage>> storages;
    // Serialises the opening of new storages, so one path is opened once.
    std::mutex creationLock;

private:
    void ScheduleSweep() {
        timer_.expires_after(FilePool::SweepInterval);
        // The raw `this` stays valid because the state is never destroyed.
        timer_.async_wait([this](const std::error_code& error) {
            if (error) {
                return;
            }
            // A failed pass is logged and swallowed so that the timer is still set again below.
            // Since that happens only after the pass, passes never overlap: one that takes 2 s
            // puts the next start 62 s after its own.
            try {
                FilePool::Sweep();
            } catch (const std::exception& sweepError) {
                spdlog::error("FilePool: sweep failed: {}", DmtpLogText::Escape(sweepError.what()));
            }
            ScheduleSweep();
        });
    }

    // Runs on the protocol's pool, so it stops with DmtpThreadPool::Shutdown.
    asio::steady_timer timer_;
};

// A local static is initialised once even when several threads arrive together; the first call
// also starts the sweep timer.
PoolState& State() {
    static PoolState* state = new PoolState();
    return *state;
}

// The storage is closed only if, when the delay is over, it is still the one pooled under its
// path and nobody has taken it again.
void CloseAfter(std::shared_ptr<FileStorage> storage, std::chrono::milliseconds delay) {
    auto timer = std::make_shared<asio::steady_timer>(DmtpFileIoExecutor::Executor(), delay);
    // The handler holds the timer's own shared_ptr, because destroying the timer would cancel the
    // wait.
    timer->async_wait([timer, storage = std::move(storage)](const std::error_code& error) {
        if (error) {
            return;
        }
        {
            auto& state = State();
            // The test and the removal share one lock, so no Take can count itself in between
            // them.
            std::lock_guard guard(state.mapLock);
            const auto found = state.storages.find(storage->Key());
            if (found == state.storages.end() || found->second != storage || storage->ReferenceCount() != 0) {
                return;
            }
            state.storages.erase(found);
        }
        Close(storage);
    });
}

void ThrowIfEmpty(const std::string& path) {
    if (path.empty()) {
        throw ArgumentNull::ForParameter("path");
    }
}

// The text tells what the file is open for, not what was asked: wanting Read on a file pooled for
// Write gives FileOnlyWrittenTo.
void ThrowIfOtherAccess(const FileStorage& storage, FileAccess wanted) {
    if (storage.Access() != wanted) {
        throw DmtpError(CoreText(wanted == FileAccess::Read ? CoreResource::FileOnlyWrittenTo
                                                            : CoreResource::FileReadOnly,
                                 {storage.Path()}));
    }
}

} // namespace

FileStorage::TimePoint FilePool::Now() {
    // Loaded once, so a SetClock(nullptr) between the test and the call cannot turn this into a
    // null call.
    const auto clock = g_clock.load();
    return clock != nullptr ? clock() : std::chrono::system_clock::now();
}

void FilePool::SetClock(Clock clock) {
    g_clock.store(clock);
}

std::string FilePool::GetFullPath(const std::string& path) {
    // Folds the path as text, "/a/b/../c" becoming "/a/c"; symbolic links are not resolved.
    return std::filesystem::absolute(std::filesystem::path(path)).lexically_normal().string();
}

std::string FilePool::KeyOf(const std::string& path) {
    auto key = GetFullPath(path);
#ifdef __APPLE__
    // Folds only the ASCII letters A to Z; other bytes, such as those of UTF-8 sequences, stay as
    // they are.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
#endif
    return key;
}

FileStorageHandle FilePool::GetFileStorageForRead(const std::string& path) {
    return Get(path, FileAccess::Read);
}

FileStorageHandle FilePool::GetFileStorageForWrite(const std::string& path) {
    return Get(path, FileAccess::Write);
}

FileStorageHandle FilePool::Get(const std::string& path, FileAccess access) {
    return FileStorageHandle(Take(path, access));
}

std::shared_ptr<FileStorage> FilePool::Take(const std::string& path, FileAccess access) {
    ThrowIfEmpty(path);
    auto fullPath = GetFullPath(path);
    auto key = KeyOf(fullPath);
    auto& state = State();
    // The count goes up while mapLock is still held, so no release or sweep can remove the storage
    // between finding and counting it. The access test comes first, so a refused caller leaves the
    // count as it was.
    const auto takeExisting = [&]() -> std::shared_ptr<FileStorage> {
        std::lock_guard guard(state.mapLock);
        const auto found = state.storages.find(key);
        if (found == state.storages.end()) {
            return nullptr;
        }
        ThrowIfOtherAccess(*found->second, access);
        found->second->references_.fetch_add(1);
        return found->second;
    };
    if (auto existing = takeExisting()) {
        return existing;
    }
    // Two threads may both miss above; the second to get this lock finds the first one's storage
    // on the repeated look instead of opening the file again. The lock is held during the open, so
    // opens of different paths also wait for each other.
    std::lock_guard creation(state.creationLock);
    if (auto existing = takeExisting()) {
        return existing;
    }
    auto storage = FileStorage::Open(std::move(fullPath), key, access);
    std::lock_guard guard(state.mapLock);
    // Counted for the caller before the map lock is let go, so the sweep cannot meet the new
    // storage at zero.
    storage->references_.store(1);
    state.storages.emplace(std::move(key), storage);
    return storage;
}

std::int32_t FilePool::GetReferenceCount(const std::string& path) {
    ThrowIfEmpty(path);
    const auto key = KeyOf(path);
    auto& state = State();
    std::lock_guard guard(state.mapLock);
    const auto found = state.storages.find(key);
    return found == state.storages.end() ? 0 : found->second->ReferenceCount();
}

Result FilePool::TryReleaseFile(const std::string& path, std::chrono::milliseconds delay) {
    ThrowIfEmpty(path);
    const auto fullPath = GetFullPath(path);
    std::shared_ptr<FileStorage> storage;
    {
        auto& state = State();
        std::lock_guard guard(state.mapLock);
        const auto found = state.storages.find(KeyOf(fullPath));
        if (found != state.storages.end()) {
            storage = found->second;
        }
    }
    // Nothing pooled counts as success, since there is nothing left to release.
    if (!storage) {
        return {ResultCode::Success, CoreText(CoreResource::StreamNotFind, {fullPath})};
    }
    return Release(storage, delay, false);
}

Result FilePool::Release(const std::shared_ptr<FileStorage>& storage, std::chrono::milliseconds delay,
                         bool closeLater) {
    bool close = false;
    {
        auto& state = State();
        std::lock_guard guard(state.mapLock);
        // fetch_sub answers the old value, hence the - 1: a count of 3 leaves 2 and returns the
        // StreamReferencing text, a count of 1 leaves 0 and goes on. That Error only says others
        // still hold the file; this reference is given up all the same.
        const auto remaining = storage->references_.fetch_sub(1) - 1;
        if (remaining > 0) {
            return {ResultCode::Error,
                    CoreText(CoreResource::StreamReferencing, {storage->Path(), std::to_string(remaining)})};
        }
        const auto found = state.storages.find(storage->Key());
        if (found == state.storages.end() || found->second != storage) {
            // Closed and taken out already (by a path release or the sweep); whatever is
            // pooled under the path now is someone else's.
            return {ResultCode::Success, CoreText(CoreResource::StreamNotFind, {storage->Path()})};
        }
        // With a delay the storage stays in the map at zero, so a Take in the meantime reuses the
        // open file and the timer then leaves it alone.
        if (delay.count() <= 0) {
            state.storages.erase(found);
            close = true;
        }
    }
    if (!close) {
        CloseAfter(storage, delay);
    } else if (closeLater) {
        CloseOnFileThreads(storage);
    } else {
        storage->Dispose();
    }
    return Result::Success();
}

// Other holders may still have the storage: their reads and writes then fail with ObjectDisposed.
// It leaves the map before it is disposed, so that a new Take opens the file afresh instead of
// getting a closed storage.
Result FilePool::Close(const std::shared_ptr<FileStorage>& storage) {
    {
        auto& state = State();
        std::lock_guard guard(state.mapLock);
        storage->references_.fetch_sub(1);
        const auto found = state.storages.find(storage->Key());
        if (found != state.storages.end() && found->second == storage) {
            state.storages.erase(found);
        }
    }
    storage->Dispose();
    return Result::Success();
}

void FilePool::DelayRunReleaseFile(const std::string& path, std::chrono::milliseconds delay) {
    ThrowIfEmpty(path);
    const auto key = KeyOf(path);
    auto& state = State();
    std::shared_ptr<FileStorage> storage;
    {
        std::lock_guard guard(state.mapLock);
        const auto found = state.storages.find(key);
        if (found == state.storages.end()) {
            return;
        }
        // This shared_ptr keeps the object alive but is not counted as a reference, so it does not
        // itself prevent the close.
        storage = found->second;
    }
    CloseAfter(std::move(storage), delay);
}

std::size_t FilePool::Sweep() {
    const auto now = Now();
    std::vector<std::shared_ptr<FileStorage>> closing;
    {
        auto& state = State();
        std::lock_guard guard(state.mapLock);
        for (auto it = state.storages.begin(); it != state.storages.end();) {
            const auto& storage = it->second;
            // In milliseconds, so that the largest timeout (a log file's) cannot overflow.
            const auto idleFor =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - storage->AccessTime());
            if (storage->ReferenceCount() <= 0 && idleFor > storage->AccessTimeout()) {
                // Copied before the erase, because `storage` refers into the map entry. The copy
                // also keeps the last pointer from going away under the lock, where the destructor
                // would close the file.
                closing.push_back(storage);
                it = state.storages.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Moving the pointers out leaves empty ones behind but not fewer, so size() still gives the
    // number removed.
    for (auto& storage : closing) {
        CloseOnFileThreads(std::move(storage));
    }
    return closing.size();
}

} // namespace pelmo::dmtp
