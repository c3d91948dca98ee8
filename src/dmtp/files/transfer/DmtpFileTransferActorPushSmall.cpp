/*
 * Stores a small file that arrives whole in one message. The transferring event may refuse it or
 * change its save path; a permitted file is then written on the file threads, and the coroutine
 * waits for that before it reports success. The peer gets its reply first and the application its
 * transferred event second, so a reply that fails is logged and raises no event.
 */
#include "dmtp/async/DmtpFileIoExecutor.h"
#include "dmtp/codec/texts/DmtpStatus.h"
#include "dmtp/files/transfer/DmtpFileTransferActor.h"
#include "dmtp/files/transfer/SmallFileWriter.h"

#include <asio/use_awaitable.hpp>

#include <exception>
#include <span>

namespace pelmo::dmtp {

asio::awaitable<void>
DmtpFileTransferActor::RequestPushSmallFile(std::shared_ptr<WaitSmallFilePackage> request) {
    auto outcome = Result::Success();
    // Kept aside because the request's own pointer is cleared before the reply, while the event
    // after it still needs the description.
    const auto fileInfo = request->FileInfo;
    std::optional<std::string> fullPath;
    try {
        FileTransferringEventArgs e;
        e.TransferType = TransferType::SmallPush;
        e.FileInfo = request->FileInfo;
        e.Metadata = request->Metadata;
        e.SavePath = request->Path;
        co_await RaiseTransferring(e);
        fullPath = fileController_->GetFullPath(RootPath, e.SavePath.value_or(std::string()));
        request->Path = fullPath;
        if (e.IsPermitted) {
            // Stays empty when the message brought no data, and the write then runs with zero
            // bytes.
            std::span<const std::uint8_t> data;
            if (request->Data) {
                data = *request->Data;
            }
            // The span only points into the request's data. This coroutine holds the request and
            // waits for the write, so the bytes outlive the work; Data must not be reset or moved
            // before that wait ends.
            auto write = [controller = fileController_, path = *fullPath, data] {
                SmallFileWriter::WriteReplacing(*controller, path, data);
            };
            co_await DmtpFileIoExecutor::Run(std::move(write), asio::use_awaitable);
            request->Status = DmtpStatusExtension::ToValue(DmtpStatus::Success);
        } else {
            request->Status = DmtpStatusExtension::ToValue(DmtpStatus::RemoteRefuse);
            request->Message = e.Message;
            outcome = {ResultCode::Error, DmtpStatusExtension::GetDescription(
                                              DmtpStatus::RemoteRefuse, {e.Message.value_or(std::string())})};
        }
    } catch (const std::exception& error) {
        request->Status = DmtpStatusExtension::ToValue(DmtpStatus::Exception);
        request->Message = error.what();
        outcome = Result::FromException(error);
    }

    try {
        // Neither the content nor its description goes back.
        request->FileInfo = nullptr;
        // Len goes to zero together with the data, so the reply does not announce bytes it no
        // longer carries.
        request->Data.reset();
        request->Len = 0;
        co_await ReplyAsync(Message::PushSmallFileResponse, *request);
        FileTransferredEventArgs done;
        done.TransferType = TransferType::SmallPush;
        done.FileInfo = fileInfo;
        done.Metadata = request->Metadata;
        done.SavePath = fullPath;
        done.Result = outcome;
        co_await RaiseTransferred(done);
    } catch (const std::exception& error) {
        LogAfterWorkError(Message::PushSmallFileResponse, error.what());
    }
}

} // namespace pelmo::dmtp
