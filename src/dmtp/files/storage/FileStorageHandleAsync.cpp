/*
 * Hands Release to the file threads with a bare this, so the handle must stay in place until the
 * await completes.
 */
#include "dmtp/async/DmtpFileIoExecutor.h"
#include "dmtp/files/storage/FileStorageHandle.h"

#include <asio/use_awaitable.hpp>

namespace pelmo::dmtp {

asio::awaitable<Result> FileStorageHandle::ReleaseAsync() {
    auto work = [this] { return Release(); };
    co_return co_await DmtpFileIoExecutor::Run(std::move(work), asio::use_awaitable);
}

} // namespace pelmo::dmtp
