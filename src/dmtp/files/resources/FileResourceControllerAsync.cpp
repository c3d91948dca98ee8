/*
 * Runs the controller's blocking file operations away from the calling coroutine: each function
 * packs its arguments and a reference to the controller into a work item, hands it to
 * DmtpFileIoExecutor and awaits the plain operation it calls. Paths, owner and info travel inside
 * the work item, while byte buffers are passed as views.
 */
#include "dmtp/async/DmtpFileIoExecutor.h"
#include "dmtp/files/resources/FileResourceController.h"

#include <asio/use_awaitable.hpp>

namespace pelmo::dmtp {

asio::awaitable<std::shared_ptr<FileResourceLocator>>
FileResourceController::LoadFileResourceLocatorForReadAsync(FileResourceOwner owner, std::string path,
                                                            std::int32_t fileSectionSize) {
    // An asio awaitable starts only when it is awaited, so shared_from_this() runs then and not at
    // the call: the controller must still exist, owned by a shared_ptr. From there self keeps it
    // alive.
    auto work = [self = shared_from_this(), owner = std::move(owner), path = std::move(path),
                 fileSectionSize] {
        return self->LoadFileResourceLocatorForRead(owner, path, fileSectionSize);
    };
    co_return co_await DmtpFileIoExecutor::Run(std::move(work), asio::use_awaitable);
}

asio::awaitable<std::shared_ptr<FileResourceLocator>>
FileResourceController::LoadFileResourceLocatorForWriteAsync(FileResourceOwner owner, std::string savePath,
                                                             std::shared_ptr<FileResourceInfo> info) {
    auto work = [self = shared_from_this(), owner = std::move(owner), savePath = std::move(savePath),
                 info = std::move(info)] {
        return self->LoadFileResourceLocatorForWrite(owner, savePath, info);
    };
    co_return co_await DmtpFileIoExecutor::Run(std::move(work), asio::use_awaitable);
}

asio::awaitable<std::int32_t> FileResourceController::ReadAllBytesAsync(std::string path,
                                                                        std::span<std::uint8_t> buffer) {
    // Capturing the span copies its pointer and size, not the bytes, so the caller's buffer must
    // outlive the await.
    auto work = [self = shared_from_this(), path = std::move(path), buffer] {
        return self->ReadAllBytes(path, buffer);
    };
    co_return co_await DmtpFileIoExecutor::Run(std::move(work), asio::use_awaitable);
}

asio::awaitable<void> FileResourceController::WriteAllBytesAsync(std::string path,
                                                                 std::span<const std::uint8_t> data) {
    auto work = [self = shared_from_this(), path = std::move(path), data] {
        self->WriteAllBytes(path, data);
    };
    co_await DmtpFileIoExecutor::Run(std::move(work), asio::use_awaitable);
}

} // namespace pelmo::dmtp
