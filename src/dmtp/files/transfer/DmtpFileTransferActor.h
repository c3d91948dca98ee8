#pragma once

#include "dmtp/codec/frame/DmtpAdapter.h"
#include "dmtp/codec/packages/FileTransferRouterPackage.h"
#include "dmtp/codec/packages/WaitFileSection.h"
#include "dmtp/codec/packages/WaitFinishedPackage.h"
#include "dmtp/codec/packages/WaitSmallFilePackage.h"
#include "dmtp/files/resources/IFileResourceController.h"
#include "dmtp/files/transfer/IDmtpFileTransferActor.h"
#include "dmtp/files/transfer/PushQuota.h"
#include "dmtp/files/transfer/SectionArrival.h"
#include "dmtp/plugins/EventArgs.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelmo::dmtp {

class DmtpActor;
class DmtpMessage;

// Answers the file transfers a peer starts on one connection: recognises the block of
// fourteen flags, unpacks each message into a record it owns, hands answers to the
// connection's wait pool and starts the responder of each request.
//
// The DmtpActor keeps this actor among its sub-actors, so the actor is held weakly here.
// Settings are made before the actor is registered and not changed afterwards.
class DmtpFileTransferActor : public IDmtpFileTransferActor,
                              public std::enable_shared_from_this<DmtpFileTransferActor> {
public:
    // The rows of the flag block, in the order of their offsets from the start flag. The
    // answer to each request goes out with the flag one higher.
    enum class Message : std::uint8_t {
        PullFileResourceInfoRequest,
        PullFileResourceInfoResponse,
        PullFileSectionRequest,
        PullFileSectionResponse,
        PushFileResourceInfoRequest,
        PushFileResourceInfoResponse,
        PushFileSectionRequest,
        PushFileSectionResponse,
        FinishedFileResourceInfoRequest,
        FinishedFileResourceInfoResponse,
        PullSmallFileRequest,
        PullSmallFileResponse,
        PushSmallFileRequest,
        PushSmallFileResponse,
    };
    static constexpr std::size_t MessageCount = 14;
    static constexpr std::int32_t DefaultMaxSmallFileLength = 1024 * 1024;
    // Writes of a pushed section, one right after the other, before it counts as failed.
    static constexpr int SectionWriteAttempts = 10;
    // Room in an answer for everything but a pulled section's bytes.
    static constexpr std::int32_t ReplyOverhead = 1024;
    // The longest section a peer may pull: its answer must fit into the largest frame.
    static constexpr std::int32_t MaxPullSectionLength = DmtpAdapter::DefaultPackageSizeLimit - ReplyOverhead;

    using TransferringCallback =
        std::function<asio::awaitable<void>(std::shared_ptr<dmtp::DmtpActor>, FileTransferringEventArgs&)>;
    using TransferredCallback =
        std::function<asio::awaitable<void>(std::shared_ptr<dmtp::DmtpActor>, FileTransferredEventArgs&)>;

    DmtpFileTransferActor(const std::shared_ptr<dmtp::DmtpActor>& dmtpActor,
                          std::shared_ptr<IFileResourceController> fileController);
    ~DmtpFileTransferActor() override = default;
    DmtpFileTransferActor(const DmtpFileTransferActor&) = delete;
    DmtpFileTransferActor& operator=(const DmtpFileTransferActor&) = delete;

    std::string RootPath;
    std::int32_t MaxSmallFileLength = DefaultMaxSmallFileLength;
    // Awaited by the responders before a transfer starts and when it ends.
    TransferringCallback OnFileTransfering;
    TransferredCallback OnFileTransfered;
    // Where the responders that run "on a pool thread" start: the process-wide DMTP pool
    // unless a test hands in its own context.
    asio::any_io_executor PoolExecutor;
    // Called after a request's record is unpacked and before its responder starts; lets
    // tests see the order in which frames are taken apart.
    std::function<void(std::uint16_t flag)> OnUnpacked;

    // Sets the flags to start+0 .. start+13; the sums wrap past 65,535 to 0.
    void SetProtocolFlags(std::uint16_t start);
    std::uint16_t Flag(Message message) const { return flags_[static_cast<std::size_t>(message)]; }
    // The row whose flag equals `flag`, the first in table order when several do.
    std::optional<Message> FindMessage(std::uint16_t flag) const;

    // Has the connection's actor hand over every pushed section while its frame arrives, so
    // that the section is written as it comes.
    void WriteSectionsAsTheyArrive();
    // Called with a pushed section's frame after each read into its body (the last included):
    // once enough has arrived since the last write, starts a writer on the file threads. Keeps
    // its progress in the frame's ArrivalWork and never fails; what is not written early, the
    // section's answer writes.
    asio::awaitable<void> WriteArrivingSection(DmtpMessage& frame);
    // The least an early write waits for: fewer bytes wait for the next read.
    static constexpr std::int32_t ArrivingWriteStep = 64 * 1024;

    // True when the flag is one of the fourteen: the message is consumed, even when it
    // could not be handled (that is logged and nothing is sent). False for any other flag.
    // The message's body may be released as soon as this completes.
    asio::awaitable<bool> InputReceivedData(DmtpMessage& message);

    std::shared_ptr<dmtp::DmtpActor> GetDmtpActor() const override { return dmtpActor_.lock(); }
    const std::shared_ptr<IFileResourceController>& FileController() const { return fileController_; }
    const std::string& GetRootPath() const override { return RootPath; }
    std::int32_t GetMaxSmallFileLength() const override { return MaxSmallFileLength; }
    void Dispose() override { disposed_.store(true); }
    const PushQuota& OpenPushes() const { return *pushQuota_; }
    bool IsDisposed() const override { return disposed_.load(); }

    // The responders, one per request row. Each catches its own errors and answers in the
    // record it was given. Blocking file work runs on the file threads and is awaited, so
    // every answer still follows the work it reports.
    virtual asio::awaitable<void>
    RequestPullFileResourceInfo(std::shared_ptr<FileTransferRouterPackage> request);
    virtual asio::awaitable<void> RequestPullFileSection(std::shared_ptr<WaitFileSection> request);
    virtual asio::awaitable<void>
    RequestPushFileResourceInfo(std::shared_ptr<FileTransferRouterPackage> request);
    // `arrival`, when not null, is what was written of the section while its frame arrived; no
    // writer of it runs any more.
    virtual asio::awaitable<void> RequestPushFileSection(std::shared_ptr<WaitFileSection> request,
                                                         std::shared_ptr<const SectionArrival> arrival);
    virtual asio::awaitable<void>
    RequestFinishedFileResourceInfo(std::shared_ptr<WaitFinishedPackage> request);
    virtual asio::awaitable<void> RequestPullSmallFile(std::shared_ptr<WaitSmallFilePackage> request);
    virtual asio::awaitable<void> RequestPushSmallFile(std::shared_ptr<WaitSmallFilePackage> request);

    // Logs through the connection's actor, in the text every dispatch error of it uses.
    void LogDispatchError(std::uint16_t flag, const std::string& message) const;

protected:
    // Who the transfers of this connection belong to: only this connection's actor can reach
    // them by handle.
    FileResourceOwner FileOwner() const;
    // Swaps the record's ids and sends it back with the flag of `response`.
    asio::awaitable<void> ReplyAsync(Message response, WaitRouterPackage& package,
                                     std::int32_t capacityHint = ReplyCapacity);
    asio::awaitable<void> RaiseTransferring(FileTransferringEventArgs& e);
    asio::awaitable<void> RaiseTransferred(FileTransferredEventArgs& e);
    // An answer or a transferred event that failed after the work was done: only worth a
    // debug line, the peer times out by itself.
    void LogAfterWorkError(Message response, const std::string& message) const;

    static constexpr std::int32_t ReplyCapacity = 64 * 1024;

private:
    asio::awaitable<void> Dispatch(Message row, DmtpMessage& message);
    // The permitted part of an announcement: counts it against the connection's limits, checks
    // the disk, then opens and prepares the push; answers in `request`.
    asio::awaitable<void> OpenPush(FileTransferRouterPackage& request, const std::string& fullPath);
    // The arrival work of a pushed section's frame, from the head of its record.
    std::shared_ptr<IArrivalWork> StartSectionArrival(DmtpMessage& frame);

    std::weak_ptr<dmtp::DmtpActor> dmtpActor_;
    std::shared_ptr<IFileResourceController> fileController_;
    std::array<std::uint16_t, MessageCount> flags_{};
    // The pushes this connection holds open; the actor outlives reconnections, and so do they.
    std::shared_ptr<PushQuota> pushQuota_ = PushQuota::Create();
    std::atomic<bool> disposed_{false};
};

} // namespace pelmo::dmtp
