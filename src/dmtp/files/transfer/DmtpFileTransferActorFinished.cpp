/*
 * Ends a transfer when the peer declares a resource handle finished. How the locator under that
 * handle was opened decides the path: one opened for reading is a pull and is only released, while
 * any other is a push and completes once it has no unfinished section. Both paths fill the status
 * sent to the peer and a separate local outcome, which goes to the application event before the
 * reply is sent.
 */
#include "dmtp/codec/texts/DmtpStatus.h"
#include "dmtp/files/transfer/DmtpFileTransferActor.h"

#include <exception>
#include <string>

namespace pelmo::dmtp {

asio::awaitable<void>
DmtpFileTransferActor::RequestFinishedFileResourceInfo(std::shared_ptr<WaitFinishedPackage> request) {
    auto outcome = Result::Success();
    // A handle without a transfer is reported as the end of a pull.
    auto transferType = TransferType::Pull;
    std::shared_ptr<RemoteFileInfo> fileInfo;
    std::optional<std::string> savePath;
    std::optional<std::string> resourcePath;
    // A push already reported in place is answered again, but reported once.
    bool reported = false;
    const auto handle = request->ResourceHandle;
    // Sets the peer's status and the application's outcome together, so the two agree wherever the
    // handle turns out to be unknown: at the first lookup, at the release of a pull, or at the
    // second lookup of a push.
    const auto notFound = [&request, &outcome, handle] {
        request->Status = DmtpStatusExtension::ToValue(DmtpStatus::ResourceHandleNotFind);
        outcome = {ResultCode::Failure, DmtpStatusExtension::GetDescription(DmtpStatus::ResourceHandleNotFind,
                                                                            {std::to_string(handle)})};
    };
    try {
        const auto owner = FileOwner();
        auto locator = fileController_->TryGetFileResourceLocator(owner, handle);
        if (!locator) {
            notFound();
        } else if (locator->Access() == FileAccess::Read) {
            // The release has the last word: when it returns false the pull is answered as
            // unknown, although the lookup had just succeeded. The local pointer keeps the locator
            // readable after the release.
            if (fileController_->TryReleaseFileResourceLocator(owner, handle)) {
                request->Status = DmtpStatusExtension::ToValue(DmtpStatus::Success);
                resourcePath = locator->LocatorPath();
                fileInfo = locator->ResourceInfo()->FileInfo;
            } else {
                notFound();
            }
        } else {
            transferType = TransferType::Push;
            // The sweep may have taken it meanwhile.
            locator = fileController_->TryGetFileResourceLocator(owner, handle);
            if (!locator) {
                notFound();
            } else {
                savePath = locator->LocatorPath();
                fileInfo = locator->ResourceInfo()->FileInfo;
                // With 3 sections unfinished, the peer gets HasUnFinished, the outcome's text is
                // built with "3", and TryFinishedAsync is not called.
                const auto unfinished = locator->GetUnfinishedFileSection().size();
                if (unfinished > 0) {
                    request->Status = DmtpStatusExtension::ToValue(DmtpStatus::HasUnFinished);
                    outcome = {ResultCode::Failure,
                               DmtpStatusExtension::GetDescription(DmtpStatus::HasUnFinished,
                                                                   {std::to_string(unfinished)})};
                } else {
                    auto finished = co_await locator->TryFinishedAsync();
                    if (finished.IsSuccess()) {
                        request->Status = DmtpStatusExtension::ToValue(DmtpStatus::Success);
                        // The first finish request to take the report leaves this false and raises
                        // the event. A repeat, sent perhaps because the first reply was lost, gets
                        // false from the call, so it is answered with Success and raises nothing.
                        reported = !locator->TakeCompletionReport();
                    } else {
                        request->Status = DmtpStatusExtension::ToValue(DmtpStatus::Exception);
                        request->Message = finished.Message;
                        outcome = std::move(finished);
                    }
                }
            }
        }
    } catch (const std::exception& error) {
        request->Status = DmtpStatusExtension::ToValue(DmtpStatus::Exception);
        request->Message = error.what();
        outcome = Result::FromException(error);
    }
    // A cancellation by the peer replaces the local outcome, even a success, but leaves the status
    // set above. A canceled push with sections missing is thus Canceled for the application and
    // HasUnFinished in the reply.
    if (request->Code == ResultCode::Canceled) {
        outcome = Result::Canceled();
    }

    // Here the application hears of the outcome before the peer does.
    try {
        FileTransferredEventArgs done;
        done.TransferType = transferType;
        done.FileInfo = fileInfo;
        done.Metadata = request->Metadata;
        done.SavePath = savePath;
        done.ResourcePath = resourcePath;
        done.Result = outcome;
        if (!reported) {
            co_await RaiseTransferred(done);
        }
        co_await ReplyAsync(Message::FinishedFileResourceInfoResponse, *request);
    } catch (const std::exception& error) {
        LogAfterWorkError(Message::FinishedFileResourceInfoResponse, error.what());
    }
}

} // namespace pelmo::dmtp
