#pragma once

#include "dmtp/codec/packages/FileResourceInfo.h"
#include "dmtp/files/resources/FileResourceLocator.h"
#include "dmtp/files/resources/FileResourceOwner.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace pelmo::dmtp {

// Keeps the file transfers in progress by handle, resolves paths and reads and writes whole
// small files. Every operation fails with ObjectDisposed once the controller is disposed.
//
// The plain operations that open files block on the disk; their *Async forms run on the
// file threads. Buffers must stay valid until an operation completes.
class IFileResourceController {
public:
    virtual ~IFileResourceController() = default;

    // Empty for an empty path; a path beginning with "/" unchanged; otherwise `path` joined
    // to `rootPath` (to the current folder when that is empty), absolute and normalised.
    virtual std::string GetFullPath(const std::string& rootPath, const std::string& path) = 0;

    // Opens the file at `path` for a pull and registers it under a new handle. A missing file
    // fails with FileNotFoundError; a bad section size with ArgumentOutOfRange.
    virtual std::shared_ptr<FileResourceLocator>
    LoadFileResourceLocatorForRead(const FileResourceOwner& owner, const std::string& path,
                                   std::int32_t fileSectionSize) = 0;
    // The owner's locator registered under the info's handle, if there is one; otherwise
    // opens a push to `savePath` and registers it under a new handle, stamped into `info`.
    // Refused with FileTargetBusyError, before anything changes the target or its temporary
    // file, while an unfinished push into the same temporary file (the same file as the file
    // system sees it) belongs to another owner that is online; any other unfinished push into
    // it is retired for good. A target or temporary path that is a symbolic link is refused
    // with FileIsLinkError.
    virtual std::shared_ptr<FileResourceLocator>
    LoadFileResourceLocatorForWrite(const FileResourceOwner& owner, const std::string& savePath,
                                    std::shared_ptr<FileResourceInfo> info) = 0;
    virtual asio::awaitable<std::shared_ptr<FileResourceLocator>>
    LoadFileResourceLocatorForReadAsync(FileResourceOwner owner, std::string path,
                                        std::int32_t fileSectionSize) = 0;
    virtual asio::awaitable<std::shared_ptr<FileResourceLocator>>
    LoadFileResourceLocatorForWriteAsync(FileResourceOwner owner, std::string savePath,
                                         std::shared_ptr<FileResourceInfo> info) = 0;

    // False when the temporary file of `savePath` was last opened for a push by an owner
    // other than `owner`: its bytes are not the owner's to continue from.
    virtual bool MayResume(const FileResourceOwner& owner, const std::string& savePath) = 0;

    // The locator registered under `handle`, when it belongs to `owner`; otherwise null.
    virtual std::shared_ptr<FileResourceLocator> TryGetFileResourceLocator(const FileResourceOwner& owner,
                                                                           std::int32_t handle) = 0;
    // Removes and disposes the owner's locator under `handle`; false when there is none.
    virtual bool TryReleaseFileResourceLocator(const FileResourceOwner& owner, std::int32_t handle) = 0;

    // Reads the file from its start into the whole buffer (less at its end); the count read.
    virtual std::int32_t ReadAllBytes(const std::string& path, std::span<std::uint8_t> buffer) = 0;
    // Afterwards the file holds exactly `data`: a longer file is cut.
    virtual void WriteAllBytes(const std::string& path, std::span<const std::uint8_t> data) = 0;
    virtual asio::awaitable<std::int32_t> ReadAllBytesAsync(std::string path,
                                                            std::span<std::uint8_t> buffer) = 0;
    virtual asio::awaitable<void> WriteAllBytesAsync(std::string path,
                                                     std::span<const std::uint8_t> data) = 0;

    // Stops the sweep and disposes every locator.
    virtual void Dispose() = 0;
};

} // namespace pelmo::dmtp
