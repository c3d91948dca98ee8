#include "dmtp/async/DmtpFileIoExecutor.h"
#include "dmtp/codec/texts/DmtpStatus.h"
#include "dmtp/files/resources/FileResourceInfoFactory.h"
#include "dmtp/files/transfer/DmtpFileTransferActor.h"
#include "dmtp/files/transfer/FileTransferTexts.h"

#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <random>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace pelmo::dmtp {
namespace {

// Why an announced push cannot be opened, for what the peer sent beyond the section cutting's
// own argument checks: nothing to cut, a section list too long to keep, a resume from beyond
// the last section.
std::optional<std::string_view> Refusal(const FileTransferRouterPackage& request) {
    if (!request.FileInfo) {
        return FileTransferTexts::FileInfoMissing;
    }
    const auto length = request.FileInfo->Length;
    const auto size = request.FileSectionSize;
    if (length < 0 || size <= 0) {
        return std::nullopt;
    }
    const std::int64_t count = length / size + 1;
    if (count > FileResourceInfoFactory::MaxSectionCount) {
        return FileTransferTexts::TooManySections;
    }
    if (request.ContinuationIndex > count) {
        return FileTransferTexts::ResumeIndexOutOfRange;
    }
    return std::nullopt;
}

// What the disk says before anything is opened for an announced push: a refused resume or a
// file too large for the folder's file system must leave nothing behind.
enum class Opening { Go, ResumeRefused, NoSpace };

// Blocks on the disk.
Opening CheckBeforeOpening(IFileResourceController& controller, const FileResourceOwner& owner,
                           const std::string& fullPath, std::int64_t length, std::int32_t sectionSize,
                           std::int32_t continuationIndex) {
    if (fullPath.empty()) {
        return Opening::Go;
    }
    const auto temporary = fullPath + std::string(FileResourceLocator::TemporarySuffix);
    struct stat status {};
    const bool present = ::lstat(temporary.c_str(), &status) == 0;
    if (present && S_ISLNK(status.st_mode)) {
        // Refused as a link when it is opened.
        return Opening::Go;
    }
    const std::int64_t left = present ? static_cast<std::int64_t>(status.st_size) : 0;
    if (continuationIndex > 0) {
        // The last section may be short (or empty): a resume past it ends at the file's end.
        const auto skipped = std::min<std::int64_t>(std::int64_t{continuationIndex} * sectionSize, length);
        if (left < skipped || !controller.MayResume(owner, fullPath)) {
            return Opening::ResumeRefused;
        }
    }
    // Whatever the temporary file holds now is cut or kept, never added to. A folder that
    // cannot be measured fails later, when the file is opened.
    struct statvfs space {};
    const auto folder = std::filesystem::path(fullPath).parent_path();
    if (::statvfs(folder.c_str(), &space) == 0) {
        const auto free = static_cast<long double>(space.f_bavail) * static_cast<long double>(space.f_frsize);
        if (static_cast<long double>(length) > free + static_cast<long double>(left)) {
            return Opening::NoSpace;
        }
    }
    return Opening::Go;
}

// A fresh push starts from an empty temporary file, whatever an abandoned push left there. A
// resumed one keeps the sections it skips and drops whatever lies beyond them. False when the
// temporary file has become too short for the resume since it was checked.
bool PrepareTemporaryFile(FileResourceLocator& locator, std::int32_t continuationIndex) {
    if (continuationIndex <= 0) {
        if (locator.StorageLength() != 0) {
            locator.SetStorageLength(0);
        }
        return true;
    }
    const auto& info = *locator.ResourceInfo();
    const auto skipped =
        std::min<std::int64_t>(std::int64_t{continuationIndex} * info.FileSectionSize, info.FileInfo->Length);
    const auto length = locator.StorageLength();
    if (length < skipped) {
        return false;
    }
    locator.MarkSectionsFinished(continuationIndex);
    if (length > skipped) {
        locator.SetStorageLength(skipped);
    }
    return true;
}

// The memory the section list of an announced push takes, once it is known to be buildable.
std::size_t SectionListBytes(const FileTransferRouterPackage& request) {
    const auto length = request.FileInfo->Length;
    const auto size = request.FileSectionSize;
    if (length < 0 || size <= 0) {
        return 0;
    }
    return static_cast<std::size_t>(length / size + 1) * sizeof(FileSection);
}

// A resume refused before anything was opened still answers a handle, as one refused after
// opening would; no locator has it, so whatever quotes it is answered as unknown.
std::int32_t UnregisteredHandle() {
    thread_local std::mt19937 random{std::random_device{}()};
    std::int32_t handle = 0;
    while (handle == 0) {
        handle = static_cast<std::int32_t>(random());
    }
    return handle;
}

} // namespace

asio::awaitable<void> DmtpFileTransferActor::OpenPush(FileTransferRouterPackage& request,
                                                      const std::string& fullPath) {
    const auto refuse = [&request](std::string_view text) {
        request.Status = DmtpStatusExtension::ToValue(DmtpStatus::Exception);
        request.Message = std::string(text);
    };
    std::string_view refusal;
    auto share = pushQuota_->TryTake(SectionListBytes(request), refusal);
    if (!share) {
        refuse(refusal);
        co_return;
    }
    auto check = [controller = fileController_, owner = FileOwner(), fullPath,
                  length = request.FileInfo->Length, size = request.FileSectionSize,
                  index = request.ContinuationIndex] {
        return CheckBeforeOpening(*controller, owner, fullPath, length, size, index);
    };
    const auto opening = co_await DmtpFileIoExecutor::Run(std::move(check), asio::use_awaitable);
    if (opening == Opening::NoSpace) {
        refuse(FileTransferTexts::NotEnoughDiskSpace);
        co_return;
    }
    if (opening == Opening::ResumeRefused) {
        request.ResourceHandle = UnregisteredHandle();
        refuse(FileTransferTexts::ResumeLengthWrong);
        co_return;
    }
    auto info = FileResourceInfoFactory::Create(request.FileInfo, request.FileSectionSize);
    auto locator =
        co_await fileController_->LoadFileResourceLocatorForWriteAsync(FileOwner(), fullPath, info);
    locator->HoldWhileOpen(std::move(share));
    auto prepare = [locator, index = request.ContinuationIndex] {
        return PrepareTemporaryFile(*locator, index);
    };
    const bool prepared = co_await DmtpFileIoExecutor::Run(std::move(prepare), asio::use_awaitable);
    // Also after a failed resume check: the locator is open and registered either way.
    request.ResourceHandle = locator->ResourceInfo()->ResourceHandle;
    if (prepared) {
        request.Status = DmtpStatusExtension::ToValue(DmtpStatus::Success);
    } else {
        refuse(FileTransferTexts::ResumeLengthWrong);
    }
}

asio::awaitable<void>
DmtpFileTransferActor::RequestPushFileResourceInfo(std::shared_ptr<FileTransferRouterPackage> request) {
    try {
        FileTransferringEventArgs e;
        e.TransferType = TransferType::Push;
        e.FileInfo = request->FileInfo;
        e.Metadata = request->Metadata;
        e.SavePath = request->Path;
        co_await RaiseTransferring(e);
        const auto fullPath = fileController_->GetFullPath(RootPath, e.SavePath.value_or(std::string()));
        if (!e.IsPermitted) {
            request->Status = DmtpStatusExtension::ToValue(DmtpStatus::RemoteRefuse);
            request->Message = e.Message;
        } else if (const auto refusal = Refusal(*request)) {
            request->Status = DmtpStatusExtension::ToValue(DmtpStatus::Exception);
            request->Message = std::string(*refusal);
        } else {
            co_await OpenPush(*request, fullPath);
        }
    } catch (const std::exception& error) {
        request->Status = DmtpStatusExtension::ToValue(DmtpStatus::Exception);
        request->Message = error.what();
    }

    try {
        co_await ReplyAsync(Message::PushFileResourceInfoResponse, *request);
    } catch (const std::exception&) {
        // The peer times out and tries again; the locator waits for it until the sweep.
    }
}

} // namespace pelmo::dmtp
