/*
 * Answers the peer's two ways of pulling a file. A large file is opened as a locator, and the
 * reply carries the handle under which its sections are then requested; a small one is read whole
 * on the file threads and travels inside the reply. Both first raise the transferring event, whose
 * handler may refuse the pull or change the path, and both turn exceptions into a status, so that
 * the peer still gets an answer.
 */
#include "dmtp/async/DmtpFileIoExecutor.h"
#include "dmtp/codec/texts/DmtpStatus.h"
#include "dmtp/files/resources/FileResourceErrors.h"
#include "dmtp/files/transfer/DmtpFileTransferActor.h"

#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <limits>
#include <vector>

namespace pelmo::dmtp {
namespace {

// Carries the result of a small read back from the file thread. The other fields are meant to be
// used only when Status is Success; a failed read may leave a sized buffer in Data.
struct SmallFileRead {
    DmtpStatus Status = DmtpStatus::Success;
    std::vector<std::uint8_t> Data;
    std::int32_t Count = 0;
    std::shared_ptr<RemoteFileInfo> FileInfo;
};

// Blocks on the disk. Only a regular file counts as there: a folder or a device is not a
// file to hand out, opening one could wait forever, and a link is never followed out of the
// folder (the file pool would refuse to open it anyway).
SmallFileRead ReadSmallFile(IFileResourceController& controller, const std::string& path,
                            std::int32_t maxLength) {
    SmallFileRead read;
    std::error_code error;
    // The error-code overload does not throw for a path that cannot be examined: it yields a type
    // that is not a regular file, so a missing folder ends as FileNotExists too.
    if (path.empty() || !std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) {
        read.Status = DmtpStatus::FileNotExists;
        return read;
    }
    const auto length = std::filesystem::file_size(path);
    // The limit is raised to at least zero before the unsigned cast. Without that, a maxLength of
    // -1 would become a huge number and let through a file of any size; with it, the limit is 0
    // and a file of 1 byte is already too long.
    if (length > static_cast<std::uintmax_t>(std::max(maxLength, 0))) {
        read.Status = DmtpStatus::FileLengthTooLong;
        return read;
    }
    read.Data.resize(static_cast<std::size_t>(length));
    read.Count = controller.ReadAllBytes(path, read.Data);
    // Zero counts as a failure, so a successful read carries at least one byte.
    if (read.Count <= 0) {
        read.Status = DmtpStatus::LengthErrorWhenRead;
        return read;
    }
    read.FileInfo = std::make_shared<RemoteFileInfo>(path);
    return read;
}

} // namespace

asio::awaitable<void>
DmtpFileTransferActor::RequestPullFileResourceInfo(std::shared_ptr<FileTransferRouterPackage> request) {
    try {
        FileTransferringEventArgs e;
        e.TransferType = TransferType::Pull;
        e.Metadata = request->Metadata;
        e.ResourcePath = request->Path;
        co_await RaiseTransferring(e);
        // Resolved only after the event, because the handler may have replaced ResourcePath. An
        // absent path is resolved as an empty one.
        const auto fullPath = fileController_->GetFullPath(RootPath, e.ResourcePath.value_or(std::string()));
        if (!e.IsPermitted) {
            request->Status = DmtpStatusExtension::ToValue(DmtpStatus::RemoteRefuse);
            request->Message = e.Message;
        } else {
            std::shared_ptr<FileResourceLocator> locator;
            bool missing = false;
            // Only a missing file is caught here, to get its own status and the full path that was
            // tried. Other failures reach the outer handler and are answered as Exception with
            // their text.
            try {
                locator = co_await fileController_->LoadFileResourceLocatorForReadAsync(
                    FileOwner(), fullPath, request->FileSectionSize);
            } catch (const FileNotFoundError&) {
                missing = true;
            }
            if (!missing) {
                // The peer quotes this handle in its section requests and in the finish request
                // that releases the locator.
                request->ResourceHandle = locator->ResourceInfo()->ResourceHandle;
                request->FileInfo = locator->ResourceInfo()->FileInfo;
                request->Status = DmtpStatusExtension::ToValue(DmtpStatus::Success);
            } else {
                request->Path = fullPath;
                request->Status = DmtpStatusExtension::ToValue(DmtpStatus::FileNotExists);
            }
        }
    } catch (const std::exception& error) {
        request->Status = DmtpStatusExtension::ToValue(DmtpStatus::Exception);
        request->Message = error.what();
    }

    // Kept apart from the work above, so that a failure there is still answered and only a failed
    // reply is dropped.
    try {
        co_await ReplyAsync(Message::PullFileResourceInfoResponse, *request);
    } catch (const std::exception&) {
        // The peer times out; the locator waits for it until the sweep.
    }
}

asio::awaitable<void>
DmtpFileTransferActor::RequestPullSmallFile(std::shared_ptr<WaitSmallFilePackage> request) {
    auto outcome = Result::Success();
    std::optional<std::string> fullPath;
    std::shared_ptr<RemoteFileInfo> fileInfo;
    try {
        FileTransferringEventArgs e;
        e.TransferType = TransferType::SmallPull;
        e.Metadata = request->Metadata;
        e.ResourcePath = request->Path;
        co_await RaiseTransferring(e);
        fullPath = fileController_->GetFullPath(RootPath, e.ResourcePath.value_or(std::string()));
        request->Path = fullPath;
        if (!e.IsPermitted) {
            request->Status = DmtpStatusExtension::ToValue(DmtpStatus::RemoteRefuse);
            request->Message = e.Message;
            outcome = {ResultCode::Error, DmtpStatusExtension::GetDescription(
                                              DmtpStatus::RemoteRefuse, {e.Message.value_or(std::string())})};
        } else {
            // The work owns copies of the controller pointer, the path and the limit, so the file
            // thread reads no member of the actor while this coroutine waits.
            auto work = [controller = fileController_, path = *fullPath, max = MaxSmallFileLength] {
                return ReadSmallFile(*controller, path, max);
            };
            auto read = co_await DmtpFileIoExecutor::Run(std::move(work), asio::use_awaitable);
            request->Status = DmtpStatusExtension::ToValue(read.Status);
            if (read.Status == DmtpStatus::Success) {
                request->Data = std::move(read.Data);
                request->Len = read.Count;
                // The description is shared with the reply first and moved into the local second;
                // the event raised after the reply needs it as well.
                request->FileInfo = read.FileInfo;
                fileInfo = std::move(read.FileInfo);
            } else {
                // A missing file names the path it was looked for at; the other texts have
                // no placeholder.
                outcome = {ResultCode::Error, DmtpStatusExtension::GetDescription(read.Status, {*fullPath})};
            }
        }
    } catch (const std::exception& error) {
        request->Status = DmtpStatusExtension::ToValue(DmtpStatus::Exception);
        request->Message = error.what();
        outcome = Result::FromException(error);
    }

    try {
        // Makes room for the content on top of the usual reply. The sum is taken in 64 bits and
        // then capped: a Len of 2,147,483,647 plus ReplyCapacity would overflow 32 bits, but here
        // gives 2,147,483,647.
        const auto capacity = std::min<std::int64_t>(std::int64_t{ReplyCapacity} + request->Len,
                                                     std::numeric_limits<std::int32_t>::max());
        // Unlike at the end of a large transfer, the peer is answered before the application hears
        // of the outcome. When sending throws, the event is not raised and the error is only
        // logged.
        co_await ReplyAsync(Message::PullSmallFileResponse, *request, static_cast<std::int32_t>(capacity));
        FileTransferredEventArgs done;
        done.TransferType = TransferType::SmallPull;
        done.FileInfo = fileInfo;
        done.Metadata = request->Metadata;
        done.ResourcePath = fullPath;
        done.Result = outcome;
        co_await RaiseTransferred(done);
    } catch (const std::exception& error) {
        LogAfterWorkError(Message::PullSmallFileResponse, error.what());
    }
}

} // namespace pelmo::dmtp
