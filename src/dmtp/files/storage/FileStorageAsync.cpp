/*
 * Turns the storage's blocking calls into awaitable ones. Each method wraps its synchronous
 * counterpart in a callable, hands that to DmtpFileIoExecutor::Run and suspends the calling
 * coroutine until the work has ended, passing on the count or length where there is one.
 */
#include "dmtp/async/DmtpFileIoExecutor.h"
#include "dmtp/files/storage/FileStorage.h"

#include <asio/use_awaitable.hpp>

namespace pelmo::dmtp {

// Each operation keeps the storage alive until the file threads are done with it, even if
// the caller drops its last reference meanwhile.
asio::awaitable<std::int32_t> FileStorage::ReadAsync(std::int64_t position, std::span<std::uint8_t> buffer) {
    // The span is captured as a view, so the caller must keep the buffer valid until the await
    // completes.
    auto work = [self = shared_from_this(), position, buffer] { return self->Read(position, buffer); };
    co_return co_await DmtpFileIoExecutor::Run(std::move(work), asio::use_awaitable);
}

asio::awaitable<void> FileStorage::WriteAsync(std::int64_t position, std::span<const std::uint8_t> data) {
    // The bytes are not copied here either: they must stay valid and unchanged until the write has
    // ended.
    auto work = [self = shared_from_this(), position, data] { self->Write(position, data); };
    co_await DmtpFileIoExecutor::Run(std::move(work), asio::use_awaitable);
}

asio::awaitable<void> FileStorage::FlushAsync() {
    auto work = [self = shared_from_this()] { self->Flush(); };
    co_await DmtpFileIoExecutor::Run(std::move(work), asio::use_awaitable);
}

asio::awaitable<std::int64_t> FileStorage::LengthAsync() {
    auto work = [self = shared_from_this()] { return self->Length(); };
    co_return co_await DmtpFileIoExecutor::Run(std::move(work), asio::use_awaitable);
}

asio::awaitable<void> FileStorage::DisposeAsync() {
    auto work = [self = shared_from_this()] { self->Dispose(); };
    co_await DmtpFileIoExecutor::Run(std::move(work), asio::use_awaitable);
}

} // namespace pelmo::dmtp
