/*
 * Writes at Position and then advances it by the whole span, so a write that throws leaves
 * Position unchanged.
 */
#include "dmtp/files/storage/FileStorageWriter.h"

namespace pelmo::dmtp {

void FileStorageWriter::Write(std::span<const std::uint8_t> data) {
    handle_->Write(Position, data);
    Position += static_cast<std::int64_t>(data.size());
}

asio::awaitable<void> FileStorageWriter::WriteAsync(std::span<const std::uint8_t> data) {
    co_await handle_->WriteAsync(Position, data);
    Position += static_cast<std::int64_t>(data.size());
}

void FileStorageWriter::SeekToEnd() {
    // Taken once: later growth of the file does not move Position.
    Position = handle_->Length();
}

} // namespace pelmo::dmtp
