#pragma once

#include "dmtp/files/storage/FileStorageHandle.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <span>

namespace pelmo::dmtp {

// Writes a pooled file from its start onwards, keeping its own position. Owns one reference
// to the file, released at Dispose or when destroyed.
class FileStorageWriter {
public:
    explicit FileStorageWriter(FileStorageHandle handle) : handle_(std::move(handle)) {}

    std::int64_t Position = 0;

    const std::shared_ptr<FileStorage>& Storage() const { return handle_.Storage(); }
    // Writes at Position and moves it on by the bytes written.
    void Write(std::span<const std::uint8_t> data);
    asio::awaitable<void> WriteAsync(std::span<const std::uint8_t> data);
    // Moves Position to the file's current length.
    void SeekToEnd();
    void Dispose() { handle_.Release(); }

private:
    FileStorageHandle handle_;
};

} // namespace pelmo::dmtp
