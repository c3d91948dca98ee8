#pragma once

#include "dmtp/files/resources/FileResourceController.h"
#include "dmtp/files/resources/IFileResourceController.h"
#include "dmtp/files/transfer/DmtpFileTransferActor.h"
#include "dmtp/plugins/IDmtpFeature.h"
#include "dmtp/plugins/PluginBase.h"
#include "dmtp/plugins/PluginInterfaces.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pelmo::dmtp {

// Gives a connection its file transfer: attaches a DmtpFileTransferActor to the connection's
// DmtpActor at the handshake, hands it the received messages the DmtpActor left, and turns
// its callbacks into the file-transfer plugin events of the manager that loaded the feature.
//
// The DmtpActor outlives reconnections, so the actor attached at the first handshake serves
// every later connection, with the settings the feature had then. Settings are made while
// the client is configured, before it connects.
class DmtpFileTransferFeature : public PluginBase,
                                public IDmtpHandshakingPlugin,
                                public IDmtpReceivedPlugin,
                                public IDmtpFeature,
                                public std::enable_shared_from_this<DmtpFileTransferFeature> {
public:
    static constexpr std::uint16_t DefaultStartProtocol = 30;
    static constexpr std::int32_t ReservedProtocolSize = 20;

    // A null controller means the process-wide one.
    explicit DmtpFileTransferFeature(
        std::shared_ptr<IFileResourceController> fileResourceController = FileResourceController::Default());

    // Relative paths of the peer resolve against it; when absent, against the process's
    // current folder.
    const std::optional<std::string>& RootPath() const { return rootPath_; }
    std::int32_t MaxSmallFileLength() const { return maxSmallFileLength_; }
    std::uint16_t StartProtocol() const override { return startProtocol_; }
    void SetStartProtocol(std::uint16_t start) override { startProtocol_ = start; }
    std::int32_t ReserveProtocolSize() const override { return ReservedProtocolSize; }

    DmtpFileTransferFeature& SetRootPath(std::optional<std::string> rootPath);
    DmtpFileTransferFeature& SetMaxSmallFileLength(std::int32_t length);
    DmtpFileTransferFeature& SetProtocolFlags(std::uint16_t start);

    asio::awaitable<void> OnDmtpHandshaking(std::shared_ptr<IDmtpActorObject> sender,
                                            DmtpVerifyEventArgs& e) override;
    asio::awaitable<void> OnDmtpReceived(std::shared_ptr<IDmtpActorObject> sender,
                                         DmtpMessageEventArgs& e) override;

    // The targets of the actor's callbacks: raise the plugin event with the actor's client
    // as the sender. Nothing is raised once the manager or the client is gone.
    asio::awaitable<void> OnFileTransfering(std::shared_ptr<DmtpActor> actor, FileTransferringEventArgs& e);
    asio::awaitable<void> OnFileTransfered(std::shared_ptr<DmtpActor> actor, FileTransferredEventArgs& e);

private:
    std::shared_ptr<DmtpFileTransferActor> CreateActor(const std::shared_ptr<DmtpActor>& dmtpActor);

    std::shared_ptr<IFileResourceController> fileResourceController_;
    std::optional<std::string> rootPath_;
    std::int32_t maxSmallFileLength_ = DmtpFileTransferActor::DefaultMaxSmallFileLength;
    std::uint16_t startProtocol_ = DefaultStartProtocol;
};

} // namespace pelmo::dmtp
