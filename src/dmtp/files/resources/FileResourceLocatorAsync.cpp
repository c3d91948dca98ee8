/*
 * Coroutine forms of the locator's blocking operations: each wraps the plain method in a callable,
 * hands it to DmtpFileIoExecutor::Run and gives back what that method returned. The callable holds
 * a shared_ptr to the locator, so the locator lives until the work has run even if its other
 * holders let go meanwhile.
 */
#include "dmtp/async/DmtpFileIoExecutor.h"
#include "dmtp/files/resources/FileResourceLocator.h"

#include <asio/use_awaitable.hpp>

namespace pelmo::dmtp {

asio::awaitable<std::int32_t> FileResourceLocator::ReadBytesAsync(std::int64_t offset,
                                                                  std::span<std::uint8_t> buffer) {
    auto work = [self = shared_from_this(), offset, buffer] { return self->ReadBytes(offset, buffer); };
    co_return co_await DmtpFileIoExecutor::Run(std::move(work), asio::use_awaitable);
}

asio::awaitable<std::int64_t> FileResourceLocator::StorageLengthAsync() {
    auto work = [self = shared_from_this()] { return self->StorageLength(); };
    co_return co_await DmtpFileIoExecutor::Run(std::move(work), asio::use_awaitable);
}

asio::awaitable<Result> FileResourceLocator::WriteFileSectionAsync(FileSection& section,
                                                                   std::span<const std::uint8_t> data,
                                                                   std::int32_t written) {
    // The section is captured by reference and the span without its bytes, so both must stay alive
    // until the await completes.
    auto work = [self = shared_from_this(), &section, data, written] {
        return self->WriteFileSection(section, data, written);
    };
    co_return co_await DmtpFileIoExecutor::Run(std::move(work), asio::use_awaitable);
}

asio::awaitable<Result> FileResourceLocator::TryFinishedAsync() {
    auto work = [self = shared_from_this()] { return self->TryFinished(); };
    co_return co_await DmtpFileIoExecutor::Run(std::move(work), asio::use_awaitable);
}

} // namespace pelmo::dmtp
