/*
 * Carries one transfer from opening its pooled file to its end: a read locator serves bytes at
 * given offsets, while a write locator checks each incoming section against its local list, writes
 * it into the temporary file and marks it finished, until TryFinished moves that file to the
 * target. lock_ guards section statuses and the handle, cutLock_ lets writes run side by side but
 * keeps them apart from cuts and disposal, and finishLock_ admits one finish at a time. Where two
 * are held, finishLock_ or cutLock_ is taken before lock_.
 */
#include "dmtp/files/resources/FileResourceLocator.h"

#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/files/resources/FileResourceTexts.h"
#include "dmtp/files/storage/FilePool.h"
#include "dmtp/files/storage/FileUtility.h"

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace pelmo::dmtp {

namespace {

Result ErrorResult(std::string_view text) {
    return {ResultCode::Error, std::string(text)};
}

Result FailureResult(std::string_view text) {
    return {ResultCode::Failure, std::string(text)};
}

} // namespace

std::shared_ptr<FileResourceLocator> FileResourceLocator::OpenForRead(std::shared_ptr<FileResourceInfo> info,
                                                                      FileResourceOwner owner, Clock clock) {
    if (!info || !info->FileInfo) {
        throw ArgumentNull::ForParameter("fileResourceInfo");
    }
    // A missing FullName becomes an empty path. The path is copied out and the file opened before
    // info and path are moved into the constructor.
    auto path = info->FileInfo->FullName.value_or(std::string());
    auto handle = FilePool::GetFileStorageForRead(path);
    return std::shared_ptr<FileResourceLocator>(new FileResourceLocator(std::move(info), std::move(path),
                                                                        FileAccess::Read, std::move(handle),
                                                                        std::move(owner), std::move(clock)));
}

std::shared_ptr<FileResourceLocator> FileResourceLocator::OpenForWrite(std::shared_ptr<FileResourceInfo> info,
                                                                       std::string locatorPath,
                                                                       FileResourceOwner owner, Clock clock) {
    if (locatorPath.empty()) {
        throw ArgumentError(std::string(FileResourceTexts::LocatorPathEmpty));
    }
    if (!info || !info->FileInfo) {
        throw ArgumentNull::ForParameter("fileResourceInfo");
    }
    auto handle = FilePool::GetFileStorageForWrite(locatorPath + std::string(TemporarySuffix));
    return std::shared_ptr<FileResourceLocator>(
        new FileResourceLocator(std::move(info), std::move(locatorPath), FileAccess::Write, std::move(handle),
                                std::move(owner), std::move(clock)));
}

// storage_ is declared before handle_, so it is initialised while `handle` still holds its
// reference; with the two members swapped it would be read from a moved-from handle.
FileResourceLocator::FileResourceLocator(std::shared_ptr<FileResourceInfo> info, std::string locatorPath,
                                         FileAccess access, FileStorageHandle handle, FileResourceOwner owner,
                                         Clock clock)
    : info_(std::move(info)), locatorPath_(std::move(locatorPath)), access_(access), owner_(std::move(owner)),
      clock_(std::move(clock)), storage_(handle.Storage()), handle_(std::move(handle)) {
    Touch();
}

FileResourceLocator::~FileResourceLocator() = default;

void FileResourceLocator::Touch() {
    // An empty clock_ falls back to the steady clock. The tick count is kept in an atomic, so
    // LastActiveTime can rebuild the time point without a lock.
    const auto now = clock_ ? clock_() : std::chrono::steady_clock::now();
    lastActive_.store(now.time_since_epoch().count());
}

const std::shared_ptr<FileStorage>& FileResourceLocator::StorageOrThrow() const {
    if (disposed_.load()) {
        throw ObjectDisposed("FileResourceLocator", this);
    }
    return storage_;
}

std::vector<FileSection> FileResourceLocator::GetUnfinishedFileSection() {
    Touch();
    std::vector<FileSection> unfinished;
    if (access_ != FileAccess::Write) {
        return unfinished;
    }
    // lock_ is not recursive, so a caller such as TryFinished must not hold it here. The result
    // holds copies, which stay usable after the lock is released.
    std::lock_guard guard(lock_);
    for (const auto& section : info_->FileSections) {
        if (section.Status != FileSection::kStatusFinished) {
            unfinished.push_back(section);
        }
    }
    return unfinished;
}

std::int32_t FileResourceLocator::ReadBytes(std::int64_t offset, std::span<std::uint8_t> buffer) {
    Touch();
    return StorageOrThrow()->Read(offset, buffer);
}

std::int64_t FileResourceLocator::StorageLength() {
    Touch();
    return StorageOrThrow()->Length();
}

void FileResourceLocator::SetStorageLength(std::int64_t length) {
    Touch();
    StorageOrThrow()->SetLength(length);
}

void FileResourceLocator::MarkSectionsFinished(std::int32_t count) {
    Touch();
    std::lock_guard guard(lock_);
    auto& sections = info_->FileSections;
    // Both bounds are checked before the loop, so a bad count leaves the statuses as they were.
    if (count < 0) {
        throw ValueLessThanError("count", count, 0);
    }
    if (static_cast<std::size_t>(count) > sections.size()) {
        throw ValueMoreThanError("count", count, static_cast<long long>(sections.size()));
    }
    for (std::int32_t i = 0; i < count; ++i) {
        sections[static_cast<std::size_t>(i)].Status = FileSection::kStatusFinished;
    }
}

// Returns nullopt and fills `offset` from the local list when the section may be written,
// otherwise the refusal. The index is checked before the comparison because it selects the local
// entry to compare with. Once a push is in place its list is empty, so a late section is refused
// as out of range.
std::optional<Result> FileResourceLocator::CheckSection(FileSection& section, std::int64_t dataLength,
                                                        std::int64_t& offset) {
    if (access_ != FileAccess::Write) {
        return ErrorResult(FileResourceTexts::ReadOnlyLocator);
    }
    std::lock_guard guard(lock_);
    auto& sections = info_->FileSections;
    if (section.Index < 0 || static_cast<std::size_t>(section.Index) >= sections.size()) {
        section.Status = FileSection::kStatusFailed;
        return ErrorResult(FileResourceTexts::SectionIndexOutOfRange);
    }
    if (section.Length < 0 || dataLength != section.Length) {
        section.Status = FileSection::kStatusFailed;
        return ErrorResult(FileResourceTexts::SectionLengthMismatch);
    }
    if (!(sections[static_cast<std::size_t>(section.Index)] == section)) {
        return ErrorResult(FileResourceTexts::SectionMismatch);
    }
    offset = sections[static_cast<std::size_t>(section.Index)].Offset;
    return std::nullopt;
}

Result FileResourceLocator::WriteFileSection(FileSection& section, std::span<const std::uint8_t> data,
                                             std::int32_t written) {
    Touch();
    std::int64_t offset = 0;
    if (auto refused = CheckSection(section, static_cast<std::int64_t>(data.size()), offset)) {
        return *refused;
    }
    // An out-of-range `written` throws, whereas the refusals above are returned as results.
    if (written < 0) {
        throw ValueLessThanError("written", written, 0);
    }
    if (static_cast<std::size_t>(written) > data.size()) {
        throw ValueMoreThanError("written", written, static_cast<long long>(data.size()));
    }
    const auto& storage = StorageOrThrow();
    // With nothing left the disk is not touched, so the call cannot block.
    if (static_cast<std::size_t>(written) < data.size()) {
        // With 100 bytes of data, `written` 30 and offset 200, the last 70 bytes go to 230. The
        // write is counted before the shared lock is released, so ForgetPartialSection, holding it
        // exclusively, sees each completed write in the count.
        std::shared_lock writing(cutLock_);
        storage->Write(offset + written, data.subspan(static_cast<std::size_t>(written)));
        ++writes_;
    }
    storage->Flush();
    // Reached only when the write and the flush did not throw; after a failure the section stays
    // unfinished and GetUnfinishedFileSection still lists it.
    std::lock_guard guard(lock_);
    section.Status = FileSection::kStatusFinished;
    info_->FileSections[static_cast<std::size_t>(section.Index)].Status = FileSection::kStatusFinished;
    return Result::Success();
}

// The section is taken by value, so a failed status set by CheckSection does not reach the caller.
// Passing the section's own length leaves only the negative case of the length check.
Result FileResourceLocator::WriteFileSectionPart(FileSection section, std::int32_t from,
                                                 std::span<const std::uint8_t> part) {
    Touch();
    std::int64_t offset = 0;
    if (auto refused = CheckSection(section, section.Length, offset)) {
        return *refused;
    }
    // The sum is formed in 64 bits so that it cannot wrap. For a section of length 100, a part of
    // 40 bytes from 60 on just fits, while 41 bytes are refused.
    if (from < 0 ||
        static_cast<std::int64_t>(from) + static_cast<std::int64_t>(part.size()) > section.Length) {
        return ErrorResult(FileResourceTexts::SectionLengthMismatch);
    }
    const auto& storage = StorageOrThrow();
    std::shared_lock writing(cutLock_);
    storage->Write(offset + from, part);
    ++writes_;
    return Result::Success();
}

Result FileResourceLocator::TryFinished() {
    Touch();
    if (access_ != FileAccess::Write) {
        return Result::Success();
    }
    std::lock_guard finishing(finishLock_);
    // A caller that waited for another's finish ends here; going on, it would measure a temporary
    // file that has already been moved away.
    if (finished_.load()) {
        return Result::Success();
    }
    try {
        const auto& storage = StorageOrThrow();
        if (!GetUnfinishedFileSection().empty()) {
            return FailureResult(FileResourceTexts::UnfinishedSections);
        }
        bool closed = false;
        {
            std::lock_guard guard(lock_);
            closed = closed_;
        }
        // A file closed by an earlier attempt whose move failed is measured on the disk.
        const auto length = closed ? static_cast<std::int64_t>(std::filesystem::file_size(TemporaryPath()))
                                   : storage->Length();
        // Compared before the handle is given up, so on a first attempt a mismatch leaves the
        // temporary file open and the target untouched.
        if (length != info_->FileInfo->Length) {
            return FailureResult(FileResourceTexts::FileLengthMismatch);
        }
        FileStorageHandle closing;
        {
            std::lock_guard guard(lock_);
            // Dispose does not take finishLock_ and may have run since the check at the top, so
            // the state is tested again under the lock that guards the handle.
            if (disposed_.load()) {
                throw ObjectDisposed("FileResourceLocator", this);
            }
            closing = std::move(handle_);
            closed_ = true;
        }
        // Whoever else still holds the temporary file loses it here, so nothing can write
        // into the file once it is delivered.
        closing.ReleaseAndClose();
        PutInPlace();
        // Declared outside the block so that the share is destroyed after lock_ is released, and
        // its cleanup does not run under the mutex. When the move throws, this point is not
        // reached and the push keeps its share.
        std::shared_ptr<void> share;
        {
            // A push in place needs its section list no more; it stays registered until the
            // sweep, so its memory is given back now.
            std::lock_guard guard(lock_);
            finished_.store(true);
            std::vector<FileSection>().swap(info_->FileSections);
            share = std::move(share_);
        }
        return Result::Success();
    } catch (const std::exception& error) {
        return Result::FromException(error);
    }
}

void FileResourceLocator::PutInPlace() {
    // An earlier file at the target is removed only now that its replacement is complete.
    // Between the delete and the move another file may appear there; it is never replaced by
    // the move itself, only by the next attempt's delete.
    const auto temporary = TemporaryPath();
    std::optional<std::filesystem::filesystem_error> lastError;
    for (int attempt = 0; attempt < MoveAttempts; ++attempt) {
        // Stands outside the inner try, so a failing delete ends the attempts at once instead of
        // being repeated.
        FileUtility::Delete(locatorPath_);
        try {
            FileUtility::MoveWithoutOverwrite(temporary, locatorPath_);
            return;
        } catch (const std::filesystem::filesystem_error& error) {
            // These codes mean that something occupies the target again, which the next round's
            // delete may clear. Other errors would not be helped by repeating and are passed on.
            if (error.code() != std::errc::file_exists && error.code() != std::errc::directory_not_empty &&
                error.code() != std::errc::is_a_directory) {
                throw;
            }
            lastError = error;
        }
    }
    // lastError is set here: a round that neither returns nor throws has stored its error, and
    // MoveAttempts is above 0.
    throw *lastError;
}

void FileResourceLocator::ForgetPartialSection(const FileSection& section, std::uint64_t writesSeen) {
    if (access_ != FileAccess::Write) {
        return;
    }
    // The exclusive lock waits for running writes and holds off new ones, so the write count
    // compared below cannot change before the cut.
    std::unique_lock cutting(cutLock_);
    // Any write since the lost section's last one may be a section sent again over a new
    // link, whose bytes must stay.
    if (disposed_.load() || finished_.load() || writes_.load() != writesSeen) {
        return;
    }
    {
        std::lock_guard guard(lock_);
        const auto& sections = info_->FileSections;
        if (section.Index < 0 || static_cast<std::size_t>(section.Index) >= sections.size() ||
            !(sections[static_cast<std::size_t>(section.Index)] == section) ||
            sections[static_cast<std::size_t>(section.Index)].Status == FileSection::kStatusFinished) {
            return;
        }
    }
    const auto length = storage_->Length();
    // For a section at 200 with length 100, a file of 230 or 300 bytes is cut back to 200. At 200
    // there is nothing to cut, and at 301 or more bytes lie beyond the section, so the file is
    // left alone.
    if (length > section.Offset && length <= section.Offset + section.Length) {
        storage_->SetLength(section.Offset);
    }
}

void FileResourceLocator::HoldWhileOpen(std::shared_ptr<void> share) {
    std::lock_guard guard(lock_);
    // Tested under lock_, which Dispose and TryFinished also hold when they change these flags and
    // take the share, so no share is stored after they have let go of it.
    if (!disposed_.load() && !finished_.load()) {
        share_ = std::move(share);
    }
}

bool FileResourceLocator::TakeCompletionReport() {
    // The order matters: before the push is in place the exchange is not run, so an early call
    // does not use up the report. Afterwards the exchange lets exactly one of several callers
    // through.
    return finished_.load() && !reported_.exchange(true);
}

void FileResourceLocator::Dispose() {
    // Dropped at the end: if this was the last reference, the file closes on the file threads.
    FileStorageHandle released;
    std::shared_ptr<void> share;
    {
        // Waits for a running write or cut to end. Both locals above are declared before the
        // locks, so they are destroyed after the locks are released, and neither the file's
        // release nor the share's cleanup runs under them.
        std::unique_lock cutting(cutLock_);
        std::lock_guard guard(lock_);
        if (disposed_.exchange(true)) {
            return;
        }
        released = std::move(handle_);
        share = std::move(share_);
    }
}

} // namespace pelmo::dmtp
