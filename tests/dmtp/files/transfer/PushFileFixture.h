/*
 * Turns the steps of a push into calls a test can make: requests are built as plain objects, sent
 * through the base fixture, and their answers checked on the way back. A push runs in a fixed
 * order: Open announces it and yields the handle, SendSections delivers the content under that
 * handle, and a Finished request closes it. The builders check nothing, so a test can also form
 * requests that contradict themselves.
 */
#pragma once

// The push responders driven as a connection drives them: announcements, sections and ends
// built here, answers read back.
#include "dmtp/files/transfer/FileTransferResponderFixture.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelmo::dmtp::test {

class PushFileFixture : public FileTransferResponderTest {
protected:
    static FileTransferRouterPackage Announce(std::string path, std::shared_ptr<RemoteFileInfo> info,
                                              std::int32_t size, std::int32_t continuation = 0) {
        FileTransferRouterPackage request;
        request.Sign = 5;
        request.Path = std::move(path);
        request.FileInfo = std::move(info);
        request.FileSectionSize = size;
        request.ContinuationIndex = continuation;
        request.Metadata = Meta();
        return request;
    }
    // `length` is what the request claims and `bytes` what it carries. The two are independent, so
    // a claim of 4 with "abc" can be built. Without `bytes`, Value is left unset.
    static WaitFileSection Section(std::int32_t handle, std::int32_t index, std::int64_t offset,
                                   std::int32_t length, std::optional<std::string> bytes) {
        WaitFileSection request;
        request.Sign = 100 + index;
        request.FileSection = std::make_shared<FileSection>();
        request.FileSection->ResourceHandle = handle;
        request.FileSection->Index = index;
        request.FileSection->Offset = offset;
        request.FileSection->Length = length;
        if (bytes) {
            request.Value = std::make_unique<ByteBlock>(static_cast<std::int32_t>(bytes->size()));
            request.Value->Write(*bytes);
        }
        return request;
    }
    static WaitFinishedPackage Finished(std::int32_t handle, ResultCode code = ResultCode::Success) {
        WaitFinishedPackage request;
        request.Sign = 9;
        request.ResourceHandle = handle;
        request.Metadata = Meta();
        request.Code = code;
        return request;
    }

    // Announces the push and answers its handle.
    std::int32_t Open(const std::string& name, std::int64_t length, std::int32_t size,
                      std::int32_t continuation = 0) {
        Send(Message::PushFileResourceInfoRequest,
             Announce(name, Describe(name, length), size, continuation));
        const auto answer = Answer<FileTransferRouterPackage>(Message::PushFileResourceInfoResponse);
        EXPECT_EQ(answer.Status, 1) << answer.Message.value_or("");
        EXPECT_NE(answer.ResourceHandle, 0);
        return answer.ResourceHandle;
    }
    // Sends sections `from` onwards of `content`; the empty ones without bytes.
    void SendSections(std::int32_t handle, const std::string& content, std::int32_t size,
                      std::int32_t from = 0) {
        // One section more than the full ones: 10 bytes by 4 give 3, the last of 2 bytes; 8 by 4
        // also give 3 and 0 bytes give 1, the last one empty.
        const auto count = static_cast<std::int32_t>(content.size()) / size + 1;
        for (std::int32_t i = from; i < count; ++i) {
            // The start never passes the end of the content, where substr would throw: for 8 bytes
            // by 4 the last start is 8, which yields an empty piece.
            const auto piece = content.substr(static_cast<std::size_t>(i) * size, size);
            Send(Message::PushFileSectionRequest,
                 Section(handle, i, std::int64_t{i} * size, static_cast<std::int32_t>(piece.size()),
                         piece.empty() ? std::nullopt : std::optional(piece)));
            const auto answer = Answer<WaitFileSection>(Message::PushFileSectionResponse);
            EXPECT_EQ(answer.Status, 1) << i << " " << answer.Message.value_or("");
            // A fatal check leaves only this method; the calling test goes on.
            ASSERT_NE(answer.FileSection, nullptr);
            EXPECT_EQ(answer.FileSection->Status, FileSection::kStatusFinished);
            EXPECT_EQ(answer.Value, nullptr);
        }
    }
    std::string Temporary(const std::string& name) const { return PathOf(name) + ".dmtpfile"; }
};

} // namespace pelmo::dmtp::test
