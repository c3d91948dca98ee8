/*
 * Hands a holder's reference back to FilePool, with storage_ and released_ together deciding
 * whether there is still one to give back. The destructor covers handles that were never released
 * explicitly, while Release and ReleaseAndClose mark the handle first and then return the pool's
 * result.
 */
#include "dmtp/files/storage/FileStorageHandle.h"

#include "dmtp/codec/texts/DmtpLogText.h"
#include "dmtp/codec/texts/Resources.h"
#include "dmtp/files/storage/FilePool.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace pelmo::dmtp {

FileStorageHandle::FileStorageHandle(std::shared_ptr<FileStorage> storage) : storage_(std::move(storage)) {}

FileStorageHandle::~FileStorageHandle() {
    if (!storage_ || released_) {
        return;
    }
    try {
        // A destructor may run on any thread: the close itself goes to the file threads.
        FilePool::Release(storage_, {}, true);
    } catch (const std::exception& error) {
        spdlog::warn("FileStorageHandle: release of {} failed: {}", DmtpLogText::Escape(storage_->Path()),
                     DmtpLogText::Escape(error.what()));
    }
}

// The source is left with a null storage_, so its destructor finds nothing to release.
FileStorageHandle::FileStorageHandle(FileStorageHandle&& other) noexcept
    : storage_(std::move(other.storage_)), released_(std::exchange(other.released_, false)) {}

FileStorageHandle& FileStorageHandle::operator=(FileStorageHandle&& other) noexcept {
    if (this != &other) {
        // Takes over the reference held so far; its destructor releases that one at the end of
        // this block, after the new one is in place.
        FileStorageHandle old(std::move(*this));
        storage_ = std::move(other.storage_);
        released_ = std::exchange(other.released_, false);
    }
    return *this;
}

Result FileStorageHandle::Release() {
    if (!storage_ || released_) {
        return {ResultCode::Success,
                CoreText(CoreResource::StreamNotFind, {storage_ ? storage_->Path() : std::string()})};
    }
    // Set before the pool is called, so the destructor does not release a second time if that call
    // throws.
    released_ = true;
    return FilePool::Release(storage_, {}, false);
}

Result FileStorageHandle::ReleaseAndClose() {
    if (!storage_ || released_) {
        return {ResultCode::Success,
                CoreText(CoreResource::StreamNotFind, {storage_ ? storage_->Path() : std::string()})};
    }
    released_ = true;
    return FilePool::Close(storage_);
}

} // namespace pelmo::dmtp
