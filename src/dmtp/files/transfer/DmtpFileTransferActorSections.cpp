#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/codec/texts/DmtpStatus.h"
#include "dmtp/files/transfer/DmtpFileTransferActor.h"

#include <exception>
#include <span>

namespace pelmo::dmtp {

asio::awaitable<void>
DmtpFileTransferActor::RequestPushFileSection(std::shared_ptr<WaitFileSection> request,
                                              std::shared_ptr<const SectionArrival> arrival) {
    try {
        if (!request->FileSection) {
            throw ArgumentNull::ForParameter("FileSection");
        }
        auto& section = *request->FileSection;
        auto locator = fileController_->TryGetFileResourceLocator(FileOwner(), section.ResourceHandle);
        if (!locator) {
            request->Status = DmtpStatusExtension::ToValue(DmtpStatus::ResourceHandleNotFind);
        } else {
            // A section without bytes is an empty one, such as the last section of a file
            // whose length is a multiple of the section size.
            const auto data = request->Data().value_or(std::span<const std::uint8_t>());
            // What was written while the frame arrived counts for this very section of this
            // very push only.
            const bool early = arrival && arrival->Locator() == locator && arrival->Section() == section;
            const auto earlyWritten = early ? arrival->Written() : 0;
            Result written;
            for (int attempt = 0; attempt < SectionWriteAttempts; ++attempt) {
                // With every byte written early, what is left touches no disk (the checks and the
                // section's state), so it needs no trip to the file threads.
                if (static_cast<std::size_t>(earlyWritten) == data.size()) {
                    written = locator->WriteFileSection(section, data, earlyWritten);
                } else {
                    written = co_await locator->WriteFileSectionAsync(section, data, earlyWritten);
                }
                if (written.IsSuccess()) {
                    break;
                }
            }
            if (written.IsSuccess()) {
                request->Status = DmtpStatusExtension::ToValue(DmtpStatus::Success);
            } else {
                request->Status = DmtpStatusExtension::ToValue(DmtpStatus::Exception);
                request->Message = written.Message;
            }
        }
    } catch (const std::exception& error) {
        request->Status = DmtpStatusExtension::ToValue(DmtpStatus::Exception);
        request->Message = error.what();
    }

    try {
        request->Dispose();
        co_await ReplyAsync(Message::PushFileSectionResponse, *request);
    } catch (const std::exception&) {
        // The answer is dropped: a socket that failed it has already aborted the link (the
        // closed event starts the reconnection), and the peer sends the section again.
    }
}

asio::awaitable<void>
DmtpFileTransferActor::RequestPullFileSection(std::shared_ptr<WaitFileSection> request) {
    // A request that cannot even be read as a section goes unanswered, like an answer that
    // cannot be sent: the peer times out.
    try {
        if (!request->FileSection) {
            throw ArgumentNull::ForParameter("FileSection");
        }
        const auto& section = *request->FileSection;
        const auto length = section.Length;
        // The peer's length sizes the blocks read into and answered in: it must leave the
        // answer inside one frame.
        const bool fits = length >= 0 && length <= MaxPullSectionLength && section.Offset >= 0;
        std::int32_t capacity = ReplyCapacity;
        if (!fits) {
            request->Status = DmtpStatusExtension::ToValue(DmtpStatus::LengthErrorWhenRead);
        } else if (auto locator =
                       fileController_->TryGetFileResourceLocator(FileOwner(), section.ResourceHandle)) {
            auto block = std::make_unique<ByteBlock>(length);
            const auto read =
                co_await locator->ReadBytesAsync(section.Offset, block->TotalMemory().first(length));
            if (read == length) {
                block->SetLength(length);
                request->Value = std::move(block);
                request->Status = DmtpStatusExtension::ToValue(DmtpStatus::Success);
            } else {
                request->Status = DmtpStatusExtension::ToValue(DmtpStatus::LengthErrorWhenRead);
            }
            capacity = length + ReplyOverhead;
        } else {
            request->Status = DmtpStatusExtension::ToValue(DmtpStatus::ResourceHandleNotFind);
        }
        co_await ReplyAsync(Message::PullFileSectionResponse, *request, capacity);
    } catch (const std::exception&) {
        co_return;
    }
}

} // namespace pelmo::dmtp
