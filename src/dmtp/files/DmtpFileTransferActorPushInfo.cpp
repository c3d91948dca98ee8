#include "dmtp/async/DmtpFileIoExecutor.h"
#include "dmtp/codec/texts/DmtpStatus.h"
#include "dmtp/files/DmtpFileTransferActor.h"
#include "dmtp/files/FileResourceInfoFactory.h"
#include "dmtp/files/FileTransferTexts.h"

#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <exception>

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

// A fresh push starts from an empty temporary file, whatever an abandoned push left there. A
// resumed one needs the sections it skips to be on the disk already, and drops whatever lies
// beyond them. False when the temporary file is too short for the resume.
bool PrepareTemporaryFile(FileResourceLocator& locator, std::int32_t continuationIndex) {
    if (continuationIndex <= 0) {
        if (locator.StorageLength() != 0) {
            locator.SetStorageLength(0);
        }
        return true;
    }
    const auto& info = *locator.ResourceInfo();
    // The last section may be short (or empty): a resume past it ends at the file's end.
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

} // namespace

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
            auto info = FileResourceInfoFactory::Create(request->FileInfo, request->FileSectionSize);
            auto locator =
                co_await fileController_->LoadFileResourceLocatorForWriteAsync(FileOwner(), fullPath, info);
            auto prepare = [locator, index = request->ContinuationIndex] {
                return PrepareTemporaryFile(*locator, index);
            };
            const bool prepared = co_await DmtpFileIoExecutor::Run(std::move(prepare), asio::use_awaitable);
            // Also after a failed resume check: the locator is open and registered either way.
            request->ResourceHandle = locator->ResourceInfo()->ResourceHandle;
            if (prepared) {
                request->Status = DmtpStatusExtension::ToValue(DmtpStatus::Success);
            } else {
                request->Status = DmtpStatusExtension::ToValue(DmtpStatus::Exception);
                request->Message = std::string(FileTransferTexts::ResumeLengthWrong);
            }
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
