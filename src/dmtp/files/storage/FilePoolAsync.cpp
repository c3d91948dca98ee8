/*
 * Moves the pool's blocking opens to the file threads and gives the awaiting coroutine the counted
 * handle; the path is taken by value and moved into the task, so the caller's string need not
 * outlive the call.
 */
#include "dmtp/async/DmtpFileIoExecutor.h"
#include "dmtp/files/storage/FilePool.h"

#include <asio/use_awaitable.hpp>

namespace pelmo::dmtp {

asio::awaitable<FileStorageHandle> FilePool::GetFileStorageForReadAsync(std::string path) {
    auto work = [path = std::move(path)] { return GetFileStorageForRead(path); };
    co_return co_await DmtpFileIoExecutor::Run(std::move(work), asio::use_awaitable);
}

asio::awaitable<FileStorageHandle> FilePool::GetFileStorageForWriteAsync(std::string path) {
    auto work = [path = std::move(path)] { return GetFileStorageForWrite(path); };
    co_return co_await DmtpFileIoExecutor::Run(std::move(work), asio::use_awaitable);
}

} // namespace pelmo::dmtp
