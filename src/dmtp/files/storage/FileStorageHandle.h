#pragma once

#include "dmtp/codec/texts/Result.h"
#include "dmtp/files/storage/FileStorage.h"

#include <asio/awaitable.hpp>

#include <memory>

namespace pelmo::dmtp {

// One holder's reference to a pooled file. It releases that reference exactly once: at
// Release, or when destroyed without having released. A release touches only the storage
// this handle holds, never a newer storage that the pool has opened for the same path since.
class FileStorageHandle {
public:
    FileStorageHandle() = default;
    ~FileStorageHandle();
    FileStorageHandle(FileStorageHandle&& other) noexcept;
    FileStorageHandle& operator=(FileStorageHandle&& other) noexcept;
    FileStorageHandle(const FileStorageHandle&) = delete;
    FileStorageHandle& operator=(const FileStorageHandle&) = delete;

    // Stays set after the release, so a late user gets the storage's disposed error.
    const std::shared_ptr<FileStorage>& Storage() const { return storage_; }
    FileStorage* operator->() const { return storage_.get(); }
    explicit operator bool() const { return storage_ != nullptr; }
    bool IsReleased() const { return released_; }

    // Closes the file when this was its last reference. Later calls change nothing and
    // answer Success with the StreamNotFind text.
    Result Release();
    // Releases this holder's reference and closes the file at once, taking it out of the
    // pool whoever else still holds it: their later reads and writes get the disposed
    // error, and their own releases leave whatever the pool opens under that path alone.
    // For a file that must not change any more, such as a finished transfer before it is
    // moved into place.
    Result ReleaseAndClose();
    // Release on the file threads, as closing the file may wait for the disk.
    asio::awaitable<Result> ReleaseAsync();

private:
    friend class FilePool;
    explicit FileStorageHandle(std::shared_ptr<FileStorage> storage);

    std::shared_ptr<FileStorage> storage_;
    bool released_ = false;
};

} // namespace pelmo::dmtp
