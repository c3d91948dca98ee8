/*
 * Reads at Position and advances it only once the read has returned, so a read that throws leaves
 * Position unchanged.
 */
#include "dmtp/files/storage/FileStorageReader.h"

namespace pelmo::dmtp {

std::int32_t FileStorageReader::Read(std::span<std::uint8_t> buffer) {
    const auto read = handle_->Read(Position, buffer);
    Position += read;
    return read;
}

asio::awaitable<std::int32_t> FileStorageReader::ReadAsync(std::span<std::uint8_t> buffer) {
    const auto read = co_await handle_->ReadAsync(Position, buffer);
    Position += read;
    co_return read;
}

} // namespace pelmo::dmtp
