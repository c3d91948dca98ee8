#include "dmtp/files/DmtpFileTransferActor.h"

namespace pelmo::dmtp {

// The peer waits for an answer until its own time-out; until the responders exist, these
// leave it to that time-out rather than answer with a status it would act on.

asio::awaitable<void>
DmtpFileTransferActor::RequestPullFileResourceInfo(std::shared_ptr<FileTransferRouterPackage>) {
    LogUnanswered(Message::PullFileResourceInfoRequest);
    co_return;
}

asio::awaitable<void> DmtpFileTransferActor::RequestPullFileSection(std::shared_ptr<WaitFileSection>) {
    LogUnanswered(Message::PullFileSectionRequest);
    co_return;
}

asio::awaitable<void>
DmtpFileTransferActor::RequestPushFileResourceInfo(std::shared_ptr<FileTransferRouterPackage>) {
    LogUnanswered(Message::PushFileResourceInfoRequest);
    co_return;
}

asio::awaitable<void> DmtpFileTransferActor::RequestPushFileSection(std::shared_ptr<WaitFileSection>) {
    LogUnanswered(Message::PushFileSectionRequest);
    co_return;
}

asio::awaitable<void>
DmtpFileTransferActor::RequestFinishedFileResourceInfo(std::shared_ptr<WaitFinishedPackage>) {
    LogUnanswered(Message::FinishedFileResourceInfoRequest);
    co_return;
}

asio::awaitable<void> DmtpFileTransferActor::RequestPullSmallFile(std::shared_ptr<WaitSmallFilePackage>) {
    LogUnanswered(Message::PullSmallFileRequest);
    co_return;
}

asio::awaitable<void> DmtpFileTransferActor::RequestPushSmallFile(std::shared_ptr<WaitSmallFilePackage>) {
    LogUnanswered(Message::PushSmallFileRequest);
    co_return;
}

} // namespace pelmo::dmtp
