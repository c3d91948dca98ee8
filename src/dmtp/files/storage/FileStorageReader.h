#pragma once

#include "dmtp/files/storage/FileStorageHandle.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <span>

namespace pelmo::dmtp {

// Reads a pooled file from its start onwards, keeping its own position. Owns one reference
// to the file, released at Dispose or when destroyed.
class FileStorageReader {
public:
    explicit FileStorageReader(FileStorageHandle handle) : handle_(std::move(handle)) {}

    std::int64_t Position = 0;

    const std::shared_ptr<FileStorage>& Storage() const { return handle_.Storage(); }
    // Reads at Position and moves it on by the bytes read.
    std::int32_t Read(std::span<std::uint8_t> buffer);
    asio::awaitable<std::int32_t> ReadAsync(std::span<std::uint8_t> buffer);
    void Dispose() { handle_.Release(); }

private:
    FileStorageHandle handle_;
};

} // namespace pelmo::dmtp
