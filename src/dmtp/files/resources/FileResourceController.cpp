/*
 * Hands out open file locators under random handles and takes them back by release, idle sweep or
 * disposal. A load checks the path, opens the file and registers the locator; later calls find it
 * by handle, and only for the owner that loaded it. A push also has to win its target: unfinished
 * pushes to the same file either block it or are retired first. The map has its own lock, and
 * locators are taken out under it but disposed after it is released. A separate lock covers the
 * timer, whose handler sweeps and then arms the next wait.
 */
#include "dmtp/files/resources/FileResourceController.h"

#include "dmtp/async/DmtpThreadPool.h"
#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/codec/texts/DmtpLogText.h"
#include "dmtp/files/resources/FileResourceErrors.h"
#include "dmtp/files/resources/FileResourceInfoFactory.h"
#include "dmtp/files/storage/FilePool.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include <sys/stat.h>

namespace pelmo::dmtp {

namespace fs = std::filesystem;

std::shared_ptr<FileResourceController>
FileResourceController::Create(Clock clock, std::chrono::milliseconds sweepInterval) {
    std::shared_ptr<FileResourceController> controller(
        new FileResourceController(std::move(clock), sweepInterval));
    // With an interval of 0 the flag stays false, and ScheduleSweep returns without arming the
    // timer.
    if (sweepInterval.count() > 0) {
        std::lock_guard guard(controller->timerLock_);
        controller->sweeping_ = true;
    }
    // Armed here and not in the constructor, because weak_from_this is empty until a shared_ptr
    // owns the object.
    controller->ScheduleSweep();
    return controller;
}

const std::shared_ptr<FileResourceController>& FileResourceController::Default() {
    // Never destroyed: connections may reach it from the pool's threads until they stop.
    static const auto* controller = new std::shared_ptr<FileResourceController>(Create());
    return *controller;
}

FileResourceController::FileResourceController(Clock clock, std::chrono::milliseconds sweepInterval)
    : clock_(std::move(clock)), sweepInterval_(sweepInterval), random_(std::random_device{}()),
      timer_(DmtpThreadPool::Executor()) {}

FileResourceController::~FileResourceController() {
    std::lock_guard guard(timerLock_);
    sweeping_ = false;
    timer_.cancel();
}

FileResourceController::TimePoint FileResourceController::Now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void FileResourceController::ScheduleSweep() {
    std::lock_guard guard(timerLock_);
    // Checked under the timer's lock, so a sweep that is running while Dispose cancels cannot arm
    // the timer again afterwards.
    if (!sweeping_) {
        return;
    }
    timer_.expires_after(sweepInterval_);
    // The handler holds only a weak reference, so a waiting timer does not keep the controller
    // alive.
    timer_.async_wait([weak = weak_from_this()](const std::error_code& error) {
        if (error) {
            return;
        }
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        try {
            self->Sweep(self->Now());
        } catch (const std::exception& sweepError) {
            spdlog::error("FileResourceController: sweep failed: {}", DmtpLogText::Escape(sweepError.what()));
        }
        // Reached after a failed sweep as well, so one error does not end the sweeping. The next
        // interval counts from the end of this sweep.
        self->ScheduleSweep();
    });
}

// An early check only: disposal can still happen right after it, which is why Register tests the
// flag again under the same lock that guards the insertion.
void FileResourceController::ThrowIfDisposed() {
    std::lock_guard guard(lock_);
    if (disposed_) {
        throw ObjectDisposed("FileResourceController", this);
    }
}

bool FileResourceController::IsDisposed() const {
    std::lock_guard guard(lock_);
    return disposed_;
}

std::size_t FileResourceController::Count() const {
    std::lock_guard guard(lock_);
    return locators_.size();
}

// An empty path stays empty and one starting with '/' is returned as written. Others are joined to
// the root, or to the working directory when the root is empty, and tidied as text without
// resolving links: "/srv/files" with "a/../b.txt" gives "/srv/files/b.txt".
std::string FileResourceController::GetFullPath(const std::string& rootPath, const std::string& path) {
    ThrowIfDisposed();
    if (path.empty()) {
        return {};
    }
    if (path.front() == '/') {
        return path;
    }
    const fs::path root = rootPath.empty() ? fs::current_path() : fs::path(rootPath);
    return fs::absolute(root / path).lexically_normal().string();
}

std::shared_ptr<FileResourceLocator> FileResourceController::LoadFileResourceLocatorForRead(
    const FileResourceOwner& owner, const std::string& path, std::int32_t fileSectionSize) {
    ThrowIfDisposed();
    // Only a regular file is there to be pulled, and its type is known before anything opens
    // it: a link is not followed, and a named pipe would hold the opener.
    std::error_code error;
    if (path.empty() || !fs::is_regular_file(fs::symlink_status(path, error))) {
        throw FileNotFoundError(path);
    }
    auto info = FileResourceInfoFactory::CreateForLocalFile(path, fileSectionSize);
    auto locator = FileResourceLocator::OpenForRead(std::move(info), owner, clock_);
    // Registered last, so a handle is only given to a locator whose file has been opened.
    Register(locator);
    return locator;
}

std::shared_ptr<FileResourceLocator> FileResourceController::LoadFileResourceLocatorForWrite(
    const FileResourceOwner& owner, const std::string& savePath, std::shared_ptr<FileResourceInfo> info) {
    ThrowIfDisposed();
    if (savePath.empty()) {
        throw ArgumentError(std::string(FileResourceTexts::LocatorPathEmpty));
    }
    if (!info || !info->FileInfo) {
        throw ArgumentNull::ForParameter("fileResourceInfo");
    }
    // A handle this owner already has registered gives back the open locator instead of a second
    // one; an unknown handle goes on to a new opening, and Register assigns a fresh number.
    if (info->ResourceHandle != 0) {
        if (auto registered = TryGetFileResourceLocator(owner, info->ResourceHandle)) {
            return registered;
        }
    }
    // Both the target and its temporary file are tested by their own type, not that of what they
    // point to. A name that does not exist yet passes.
    for (const auto& path : {savePath, savePath + std::string(FileResourceLocator::TemporarySuffix)}) {
        std::error_code error;
        if (fs::is_symlink(fs::symlink_status(path, error))) {
            throw FileIsLinkError();
        }
    }
    // Held to the end of the method, with the map's lock taken inside it for short stretches;
    // taking the two in the opposite order elsewhere could deadlock.
    std::lock_guard creating(writeCreationLock_);
    // A busy target is refused before anything is opened; a target reached by another
    // spelling is known only once the file is open. Opening neither creates nor changes a file
    // that another push uses: such a file exists already, and it is opened as it is.
    const auto targetKey = FilePool::KeyOf(savePath);
    ThrowIfTargetBusy(owner, EarlierPushes(targetKey, nullptr));
    auto locator = FileResourceLocator::OpenForWrite(std::move(info), savePath, owner, clock_);
    try {
        // Looks again now that the temporary file's identity is known, which finds a push to the
        // same file under another name.
        const auto earlier = EarlierPushes(targetKey, &locator->Identity());
        ThrowIfTargetBusy(owner, earlier);
        Retire(earlier);
        Register(locator);
    } catch (...) {
        // Until it is registered, no sweep or release can reach the new locator, so it has to be
        // closed here. Register may have disposed it already, so Dispose must bear a second call.
        locator->Dispose();
        throw;
    }
    // Recorded only once the push is registered, so a refused push leaves the earlier writer's
    // record in place.
    RecordWriter(owner, locator->Identity());
    return locator;
}

// Returns shared pointers, which keep the locators alive after the lock is released, so that
// owners can be asked and files closed without it.
FileResourceController::Registered FileResourceController::EarlierPushes(const std::string& targetKey,
                                                                         const FileIdentity* temporary) {
    Registered earlier;
    std::lock_guard guard(lock_);
    for (const auto& [handle, locator] : locators_) {
        if (locator->Access() == FileAccess::Write && !locator->IsFinished() && !locator->IsDisposed() &&
            (FilePool::KeyOf(locator->LocatorPath()) == targetKey ||
             (temporary && locator->Identity() == *temporary))) {
            earlier.emplace_back(handle, locator);
        }
    }
    return earlier;
}

void FileResourceController::ThrowIfTargetBusy(const FileResourceOwner& owner, const Registered& earlier) {
    // An owner that has gone away leaves its push to be taken over.
    for (const auto& [handle, other] : earlier) {
        // An owner's own earlier push never blocks its new one; it is retired instead.
        if (!other->Owner().Is(owner) && other->Owner().IsOnline()) {
            throw FileTargetBusyError();
        }
    }
}

void FileResourceController::Retire(const Registered& earlier) {
    // The new push starts the temporary file over (or continues what its owner wrote): an
    // earlier push that went on writing into it would mix two files into one.
    for (const auto& [handle, other] : earlier) {
        {
            std::lock_guard guard(lock_);
            const auto found = locators_.find(handle);
            // Since the list was made, the handle may have been released and drawn again for
            // another locator, so the entry goes only if it still holds this one.
            if (found != locators_.end() && found->second == other) {
                locators_.erase(found);
            }
        }
        other->Dispose();
    }
}

void FileResourceController::RecordWriter(const FileResourceOwner& owner, const FileIdentity& temporary) {
    std::lock_guard guard(lock_);
    // At the limit, a file without a record makes the map shrink to the files of registered write
    // locators. A file already recorded just has its owner replaced, which adds no entry.
    if (writers_.size() >= MaxWriterRecords && !writers_.contains(temporary)) {
        std::map<FileIdentity, std::weak_ptr<const void>, IdentityOrder> live;
        for (const auto& [handle, locator] : locators_) {
            const auto found = writers_.find(locator->Identity());
            if (locator->Access() == FileAccess::Write && found != writers_.end()) {
                live.insert(*found);
            }
        }
        writers_.swap(live);
    }
    writers_[temporary] = owner.Key;
}

// Compares the owner with the last recorded writer of the temporary file, found by device and
// inode rather than by name. A file that lstat cannot reach, or one without a record, does not
// stand in the way.
bool FileResourceController::MayResume(const FileResourceOwner& owner, const std::string& savePath) {
    ThrowIfDisposed();
    struct stat status {};
    const auto temporary = savePath + std::string(FileResourceLocator::TemporarySuffix);
    if (::lstat(temporary.c_str(), &status) != 0) {
        return true;
    }
    const FileIdentity identity{static_cast<std::uint64_t>(status.st_dev),
                                static_cast<std::uint64_t>(status.st_ino)};
    std::lock_guard guard(lock_);
    const auto found = writers_.find(identity);
    return found == writers_.end() || FileResourceOwner{found->second, {}}.Is(owner);
}

void FileResourceController::Register(const std::shared_ptr<FileResourceLocator>& locator) {
    {
        std::lock_guard guard(lock_);
        if (!disposed_) {
            std::int32_t handle = 0;
            // Draws until the number is free and not 0, since 0 means "no handle" to the write
            // loader. The 32 random bits are taken as signed, so handles can be negative:
            // 0xFFFFFFFF becomes -1.
            while (handle == 0 || locators_.contains(handle)) {
                handle = static_cast<std::int32_t>(random_());
            }
            // Set before the locator enters the map and under the same lock, so a lookup cannot
            // find it without its handle.
            FileResourceInfoFactory::SetHandle(*locator->ResourceInfo(), handle);
            locators_.emplace(handle, locator);
            return;
        }
    }
    locator->Dispose();
    throw ObjectDisposed("FileResourceController", this);
}

// Another owner's handle gets the same null answer as an unknown one.
std::shared_ptr<FileResourceLocator>
FileResourceController::TryGetFileResourceLocator(const FileResourceOwner& owner, std::int32_t handle) {
    std::lock_guard guard(lock_);
    if (disposed_) {
        throw ObjectDisposed("FileResourceController", this);
    }
    const auto found = locators_.find(handle);
    if (found == locators_.end() || !found->second->Owner().Is(owner)) {
        return nullptr;
    }
    return found->second;
}

bool FileResourceController::TryReleaseFileResourceLocator(const FileResourceOwner& owner,
                                                           std::int32_t handle) {
    std::shared_ptr<FileResourceLocator> released;
    {
        std::lock_guard guard(lock_);
        if (disposed_) {
            throw ObjectDisposed("FileResourceController", this);
        }
        const auto found = locators_.find(handle);
        if (found == locators_.end() || !found->second->Owner().Is(owner)) {
            return false;
        }
        // Moved out under the lock and disposed after it, so that closing the file does not hold
        // up other lookups. A second release of the handle answers false.
        released = std::move(found->second);
        locators_.erase(found);
    }
    released->Dispose();
    return true;
}

std::int32_t FileResourceController::ReadAllBytes(const std::string& path, std::span<std::uint8_t> buffer) {
    ThrowIfDisposed();
    auto handle = FilePool::GetFileStorageForRead(path);
    std::size_t total = 0;
    // One read may deliver less than asked, so reading goes on until the buffer is full or nothing
    // more comes. A 6-byte file read into 10 bytes answers 6 and leaves the last 4 untouched.
    while (total < buffer.size()) {
        const auto read = handle->Read(static_cast<std::int64_t>(total), buffer.subspan(total));
        if (read <= 0) {
            break;
        }
        total += static_cast<std::size_t>(read);
    }
    handle.Release();
    return static_cast<std::int32_t>(total);
}

void FileResourceController::WriteAllBytes(const std::string& path, std::span<const std::uint8_t> data) {
    ThrowIfDisposed();
    auto handle = FilePool::GetFileStorageForWrite(path);
    // Overwrites in place from offset 0: 40 bytes written over a file of 100 leave 60 old ones
    // behind until the cut below.
    handle->Write(0, data);
    // Only a longer file is cut: a cut of a file to its own length would still have it forced
    // to the disk when it is closed.
    const auto length = static_cast<std::int64_t>(data.size());
    if (handle->Length() > length) {
        handle->SetLength(length);
    }
    handle.Release();
}

std::size_t FileResourceController::Sweep(TimePoint now) {
    std::vector<std::shared_ptr<FileResourceLocator>> idle;
    {
        std::lock_guard guard(lock_);
        for (auto it = locators_.begin(); it != locators_.end();) {
            // Idle for exactly Timeout still counts as active; only a longer gap removes the
            // locator.
            if (now - it->second->LastActiveTime() > Timeout) {
                idle.push_back(std::move(it->second));
                it = locators_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& locator : idle) {
        locator->Dispose();
    }
    return idle.size();
}

void FileResourceController::Dispose() {
    {
        // The timer is stopped first, so no further sweep gets scheduled. A sweep already running
        // does no harm to the steps below, as it works under the map's lock.
        std::lock_guard guard(timerLock_);
        sweeping_ = false;
        timer_.cancel();
    }
    std::unordered_map<std::int32_t, std::shared_ptr<FileResourceLocator>> locators;
    {
        std::lock_guard guard(lock_);
        // Flag and swap share one locked step, so Register either gets its locator into the map
        // before the swap or sees the flag and disposes it itself. A repeated call finds an empty
        // map.
        disposed_ = true;
        locators.swap(locators_);
    }
    for (const auto& [handle, locator] : locators) {
        locator->Dispose();
    }
}

} // namespace pelmo::dmtp
