#pragma once

// A file controller that passes everything to a real one and notes on which threads the
// whole-file reads and writes ran; it can also make writes fail halfway, as a full disk does.
#include "dmtp/files/resources/FileResourceController.h"

#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace pelmo::dmtp::test {

class ObservedFileController : public IFileResourceController {
public:
    explicit ObservedFileController(std::shared_ptr<FileResourceController> inner)
        : inner_(std::move(inner)) {}

    // Writes the first half, then fails with "no space left".
    bool FailWrites = false;

    std::vector<std::thread::id> Threads() const {
        std::lock_guard guard(lock_);
        return threads_;
    }
    FileResourceController& Inner() { return *inner_; }

    std::string GetFullPath(const std::string& rootPath, const std::string& path) override {
        return inner_->GetFullPath(rootPath, path);
    }
    std::shared_ptr<FileResourceLocator> LoadFileResourceLocatorForRead(const FileResourceOwner& owner,
                                                                        const std::string& path,
                                                                        std::int32_t size) override {
        return inner_->LoadFileResourceLocatorForRead(owner, path, size);
    }
    std::shared_ptr<FileResourceLocator>
    LoadFileResourceLocatorForWrite(const FileResourceOwner& owner, const std::string& savePath,
                                    std::shared_ptr<FileResourceInfo> info) override {
        return inner_->LoadFileResourceLocatorForWrite(owner, savePath, std::move(info));
    }
    asio::awaitable<std::shared_ptr<FileResourceLocator>>
    LoadFileResourceLocatorForReadAsync(FileResourceOwner owner, std::string path,
                                        std::int32_t size) override {
        return inner_->LoadFileResourceLocatorForReadAsync(std::move(owner), std::move(path), size);
    }
    asio::awaitable<std::shared_ptr<FileResourceLocator>>
    LoadFileResourceLocatorForWriteAsync(FileResourceOwner owner, std::string savePath,
                                         std::shared_ptr<FileResourceInfo> info) override {
        return inner_->LoadFileResourceLocatorForWriteAsync(std::move(owner), std::move(savePath),
                                                            std::move(info));
    }
    bool MayResume(const FileResourceOwner& owner, const std::string& savePath) override {
        return inner_->MayResume(owner, savePath);
    }
    std::shared_ptr<FileResourceLocator> TryGetFileResourceLocator(const FileResourceOwner& owner,
                                                                   std::int32_t handle) override {
        return inner_->TryGetFileResourceLocator(owner, handle);
    }
    bool TryReleaseFileResourceLocator(const FileResourceOwner& owner, std::int32_t handle) override {
        return inner_->TryReleaseFileResourceLocator(owner, handle);
    }
    std::int32_t ReadAllBytes(const std::string& path, std::span<std::uint8_t> buffer) override {
        Note();
        return inner_->ReadAllBytes(path, buffer);
    }
    void WriteAllBytes(const std::string& path, std::span<const std::uint8_t> data) override {
        Note();
        if (FailWrites) {
            inner_->WriteAllBytes(path, data.first(data.size() / 2));
            throw std::filesystem::filesystem_error("write", path,
                                                    std::error_code(ENOSPC, std::generic_category()));
        }
        inner_->WriteAllBytes(path, data);
    }
    asio::awaitable<std::int32_t> ReadAllBytesAsync(std::string path,
                                                    std::span<std::uint8_t> buffer) override {
        return inner_->ReadAllBytesAsync(std::move(path), buffer);
    }
    asio::awaitable<void> WriteAllBytesAsync(std::string path, std::span<const std::uint8_t> data) override {
        return inner_->WriteAllBytesAsync(std::move(path), data);
    }
    void Dispose() override { inner_->Dispose(); }

private:
    void Note() {
        std::lock_guard guard(lock_);
        threads_.push_back(std::this_thread::get_id());
    }

    std::shared_ptr<FileResourceController> inner_;
    mutable std::mutex lock_;
    std::vector<std::thread::id> threads_;
};

} // namespace pelmo::dmtp::test
