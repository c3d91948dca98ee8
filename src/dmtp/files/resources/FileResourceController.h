#pragma once

#include "dmtp/files/resources/IFileResourceController.h"

#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelmo::dmtp {

// The file resources of every connection: a map from handle to locator, swept every second
// for locators idle longer than Timeout. The sweep runs on the protocol's thread pool, so it
// ends with DmtpThreadPool::Shutdown; it never waits for a disk (locators it drops close their
// files on the file threads).
class FileResourceController : public IFileResourceController,
                               public std::enable_shared_from_this<FileResourceController> {
public:
    using Clock = FileResourceLocator::Clock;
    using TimePoint = FileResourceLocator::TimePoint;

    static constexpr std::chrono::seconds Timeout{60};
    static constexpr std::chrono::milliseconds SweepInterval{1'000};

    // `clock` drives the locators' activity times (steady_clock when absent). With a sweep
    // interval of 0 there is no timer, and the caller sweeps by calling Sweep.
    static std::shared_ptr<FileResourceController>
    Create(Clock clock = {}, std::chrono::milliseconds sweepInterval = SweepInterval);
    // The process-wide controller: created at first use, never destroyed.
    static const std::shared_ptr<FileResourceController>& Default();

    ~FileResourceController() override;
    FileResourceController(const FileResourceController&) = delete;
    FileResourceController& operator=(const FileResourceController&) = delete;

    std::string GetFullPath(const std::string& rootPath, const std::string& path) override;
    std::shared_ptr<FileResourceLocator>
    LoadFileResourceLocatorForRead(const FileResourceOwner& owner, const std::string& path,
                                   std::int32_t fileSectionSize) override;
    std::shared_ptr<FileResourceLocator>
    LoadFileResourceLocatorForWrite(const FileResourceOwner& owner, const std::string& savePath,
                                    std::shared_ptr<FileResourceInfo> info) override;
    asio::awaitable<std::shared_ptr<FileResourceLocator>>
    LoadFileResourceLocatorForReadAsync(FileResourceOwner owner, std::string path,
                                        std::int32_t fileSectionSize) override;
    asio::awaitable<std::shared_ptr<FileResourceLocator>>
    LoadFileResourceLocatorForWriteAsync(FileResourceOwner owner, std::string savePath,
                                         std::shared_ptr<FileResourceInfo> info) override;
    bool MayResume(const FileResourceOwner& owner, const std::string& savePath) override;
    std::shared_ptr<FileResourceLocator> TryGetFileResourceLocator(const FileResourceOwner& owner,
                                                                   std::int32_t handle) override;
    bool TryReleaseFileResourceLocator(const FileResourceOwner& owner, std::int32_t handle) override;
    std::int32_t ReadAllBytes(const std::string& path, std::span<std::uint8_t> buffer) override;
    void WriteAllBytes(const std::string& path, std::span<const std::uint8_t> data) override;
    asio::awaitable<std::int32_t> ReadAllBytesAsync(std::string path,
                                                    std::span<std::uint8_t> buffer) override;
    asio::awaitable<void> WriteAllBytesAsync(std::string path, std::span<const std::uint8_t> data) override;
    void Dispose() override;

    // Removes and disposes the locators whose last activity lies more than Timeout before
    // `now`; answers how many.
    std::size_t Sweep(TimePoint now);
    std::size_t Count() const;
    bool IsDisposed() const;

private:
    FileResourceController(Clock clock, std::chrono::milliseconds sweepInterval);

    void ThrowIfDisposed();
    void ScheduleSweep();
    TimePoint Now() const;
    // Gives the locator a handle no live locator has and registers it.
    void Register(const std::shared_ptr<FileResourceLocator>& locator);
    using Registered = std::vector<std::pair<std::int32_t, std::shared_ptr<FileResourceLocator>>>;
    // The unfinished pushes to the same target: by its full path, and, once the new push has
    // its temporary file open, by what the file system says is that file.
    Registered EarlierPushes(const std::string& targetKey, const FileIdentity* temporary);
    // Refuses the push while one of them belongs to another owner that is online.
    void ThrowIfTargetBusy(const FileResourceOwner& owner, const Registered& earlier);
    // Takes them out for good: their owners can never reach them again.
    void Retire(const Registered& earlier);
    void RecordWriter(const FileResourceOwner& owner, const FileIdentity& temporary);

    const Clock clock_;
    const std::chrono::milliseconds sweepInterval_;
    // Guards the map, the handle generator and the disposed flag; never held while a disk
    // is touched or an owner is asked whether it is online.
    mutable std::mutex lock_;
    std::unordered_map<std::int32_t, std::shared_ptr<FileResourceLocator>> locators_;
    std::mt19937 random_;
    // Who last opened a push into each temporary file, so that a resume never builds on bytes
    // another owner wrote. Bounded: beyond the limit only the files of live pushes are kept.
    struct IdentityOrder {
        bool operator()(const FileIdentity& a, const FileIdentity& b) const {
            return a.Device != b.Device ? a.Device < b.Device : a.Inode < b.Inode;
        }
    };
    std::map<FileIdentity, std::weak_ptr<const void>, IdentityOrder> writers_;
    static constexpr std::size_t MaxWriterRecords = 4096;
    bool disposed_ = false;
    // Serialises the opening of pushes, so two owners cannot both pass the busy-target check.
    std::mutex writeCreationLock_;
    // Timers are not safe for concurrent use: the sweep reschedules while Dispose cancels.
    std::mutex timerLock_;
    asio::steady_timer timer_;
    bool sweeping_ = false;
};

} // namespace pelmo::dmtp
