#pragma once

#include "dmtp/codec/packages/FileResourceInfo.h"
#include "dmtp/codec/packages/FileSection.h"
#include "dmtp/codec/texts/Result.h"
#include "dmtp/files/resources/FileResourceOwner.h"
#include "dmtp/files/storage/FileAccess.h"
#include "dmtp/files/storage/FileStorageHandle.h"

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelmo::dmtp {

// One file transfer in progress: a file read section by section for a pull, or a push written
// section by section into a temporary file beside its target and moved into place when
// complete. Each locator holds one reference to its pooled file.
//
// The plain operations block on the disk; the *Async ones run them on the file threads and
// resume the caller on its own executor. Locators are shared, so each operation keeps its
// locator alive until it is done.
class FileResourceLocator : public std::enable_shared_from_this<FileResourceLocator> {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    static constexpr std::string_view TemporarySuffix = ".dmtpfile";
    // Attempts to put a finished push in place while other files keep appearing there.
    static constexpr int MoveAttempts = 10;

    // Reads the file that info->FileInfo->FullName names.
    static std::shared_ptr<FileResourceLocator> OpenForRead(std::shared_ptr<FileResourceInfo> info,
                                                            FileResourceOwner owner, Clock clock = {});
    // Writes into locatorPath + TemporarySuffix, created when missing and kept as it is when
    // present (a resumed push continues in it). The target itself is not touched before
    // TryFinished. An empty locatorPath fails with ArgumentError.
    static std::shared_ptr<FileResourceLocator> OpenForWrite(std::shared_ptr<FileResourceInfo> info,
                                                             std::string locatorPath, FileResourceOwner owner,
                                                             Clock clock = {});

    ~FileResourceLocator();
    FileResourceLocator(const FileResourceLocator&) = delete;
    FileResourceLocator& operator=(const FileResourceLocator&) = delete;

    // Shared with whoever created it; its sections change only through this locator once it
    // is in use.
    const std::shared_ptr<FileResourceInfo>& ResourceInfo() const { return info_; }
    // Read: the file's full path; write: the target path.
    const std::string& LocatorPath() const { return locatorPath_; }
    std::string TemporaryPath() const { return locatorPath_ + std::string(TemporarySuffix); }
    FileAccess Access() const { return access_; }
    const FileResourceOwner& Owner() const { return owner_; }
    TimePoint LastActiveTime() const { return TimePoint(TimePoint::duration(lastActive_.load())); }
    bool IsDisposed() const { return disposed_.load(); }
    // A push whose file has been moved into place.
    bool IsFinished() const { return finished_.load(); }
    // Of the file it reads, or of the temporary file it writes.
    const FileIdentity& Identity() const { return storage_->Identity(); }
    // Keeps `share` (what the push counts against its connection's limits) until the push is
    // in place or the locator is disposed; dropped at once when that has happened already.
    void HoldWhileOpen(std::shared_ptr<void> share);
    // True for the first caller only, once the push is in place: the one who reports it.
    bool TakeCompletionReport();

    // Write: the sections not yet written (status other than 4), in order; read: none.
    std::vector<FileSection> GetUnfinishedFileSection();
    // One read of up to buffer.size() bytes at `offset`; fewer at the end of the file.
    std::int32_t ReadBytes(std::int64_t offset, std::span<std::uint8_t> buffer);
    // The current length of the file the locator reads or writes.
    std::int64_t StorageLength();
    // Write: cuts the temporary file to `length` bytes (or extends it with zeros).
    void SetStorageLength(std::int64_t length);
    // Write: counts the first `count` sections as written, for a push that continues an
    // earlier one. Fails with ArgumentOutOfRange beyond the number of sections.
    void MarkSectionsFinished(std::int32_t count);
    // Checks the received section against the local one and writes it. Sets the received
    // section's status to 3 for a wrong index or length, and the received and the local
    // section's status to 4 once written. Refusals come back as Error results. The first
    // `written` bytes are taken as already written by WriteFileSectionPart; when that is all
    // of them, the disk is not touched.
    Result WriteFileSection(FileSection& section, std::span<const std::uint8_t> data,
                            std::int32_t written = 0);
    // Writes `part`, the section's bytes from `from` on, ahead of the rest, with the checks of
    // WriteFileSection against the section's own length. The section does not count as
    // written until WriteFileSection has written the rest.
    Result WriteFileSectionPart(FileSection section, std::int32_t from, std::span<const std::uint8_t> part);
    // Write: a section whose frame was lost while it arrived leaves the bytes written of it
    // early; when they are the end of the temporary file and the section is not written whole,
    // they are cut off, so that the file holds only sections the peer saw acknowledged.
    // `writesSeen` is Writes() after the lost section's last write: a write since then keeps
    // the file as it is.
    void ForgetPartialSection(const FileSection& section, std::uint64_t writesSeen);
    // How many writes of sections or parts of them reached the file so far.
    std::uint64_t Writes() const { return writes_.load(); }
    // Write: with every section written and the temporary file as long as the file, closes
    // the temporary file (for every holder), then replaces the target with it. Errors come
    // back as results. Read, or a push already in place: Success.
    Result TryFinished();
    // Releases the pooled file; the file is closed on the file threads when nobody else holds
    // it. A temporary file stays on disk. Later calls do nothing.
    void Dispose();

    // `section` and the buffers must stay valid until the operation completes.
    asio::awaitable<std::int32_t> ReadBytesAsync(std::int64_t offset, std::span<std::uint8_t> buffer);
    asio::awaitable<std::int64_t> StorageLengthAsync();
    asio::awaitable<Result> WriteFileSectionAsync(FileSection& section, std::span<const std::uint8_t> data,
                                                  std::int32_t written = 0);
    asio::awaitable<Result> TryFinishedAsync();

private:
    FileResourceLocator(std::shared_ptr<FileResourceInfo> info, std::string locatorPath, FileAccess access,
                        FileStorageHandle handle, FileResourceOwner owner, Clock clock);

    void Touch();
    // The checks of a write: the section's offset in the file, or the refusal.
    std::optional<Result> CheckSection(FileSection& section, std::int64_t dataLength, std::int64_t& offset);
    // The storage of a locator that is not disposed.
    const std::shared_ptr<FileStorage>& StorageOrThrow() const;
    void PutInPlace();

    const std::shared_ptr<FileResourceInfo> info_;
    const std::string locatorPath_;
    const FileAccess access_;
    const FileResourceOwner owner_;
    const Clock clock_;
    // Kept after the reference is released, so a late user gets the storage's disposed error.
    const std::shared_ptr<FileStorage> storage_;
    std::atomic<TimePoint::rep> lastActive_{0};
    std::atomic<bool> disposed_{false};
    std::atomic<bool> finished_{false};
    // Guards the sections' statuses and the reference; never held while a disk is touched.
    std::mutex lock_;
    FileStorageHandle handle_;
    std::shared_ptr<void> share_;
    std::atomic<bool> reported_{false};
    // The temporary file has been closed for the move into place.
    bool closed_ = false;
    // One TryFinished at a time.
    std::mutex finishLock_;
    // A cut of a lost section excludes the disposal, so no cut reaches the file once a later
    // push of the same target may be using it, and every write, so none is cut unseen.
    std::shared_mutex cutLock_;
    std::atomic<std::uint64_t> writes_{0};
};

} // namespace pelmo::dmtp
