/*
 * Ties the file-transfer side of each connection to the plugin chain. A handshake builds a
 * transfer actor from the feature's settings and registers it on the connection's actor; received
 * messages are then offered to that actor before the next plugin sees them. In the other
 * direction, the actor's two transfer events come back through weakly bound callbacks and are
 * raised on the plugin manager with the connection's client as sender.
 */
#include "dmtp/actor/DmtpActor.h"
#include "dmtp/files/transfer/DmtpFileTransferActorExtension.h"
#include "dmtp/files/transfer/DmtpFileTransferFeature.h"
#include "dmtp/plugins/PluginManager.h"

#include <utility>

namespace pelmo::dmtp {
namespace {

// The actor holds the feature weakly: the feature belongs to the client's plugin manager,
// which may be gone while a responder still runs.
asio::awaitable<void> RaiseTransferring(std::weak_ptr<DmtpFileTransferFeature> feature,
                                        std::shared_ptr<DmtpActor> actor, FileTransferringEventArgs& e) {
    // The locked pointer lives in the coroutine's frame, so the feature stays alive until the
    // awaited event has finished.
    if (auto alive = feature.lock()) {
        co_await alive->OnFileTransfering(std::move(actor), e);
    }
}

asio::awaitable<void> RaiseTransferred(std::weak_ptr<DmtpFileTransferFeature> feature,
                                       std::shared_ptr<DmtpActor> actor, FileTransferredEventArgs& e) {
    if (auto alive = feature.lock()) {
        co_await alive->OnFileTransfered(std::move(actor), e);
    }
}

} // namespace

std::shared_ptr<DmtpFileTransferActor>
DmtpFileTransferFeature::CreateActor(const std::shared_ptr<DmtpActor>& dmtpActor) {
    auto actor = std::make_shared<DmtpFileTransferActor>(dmtpActor, fileResourceController_);
    std::weak_ptr<DmtpFileTransferFeature> feature = weak_from_this();
    // The lambda is no coroutine itself: it passes its weak pointer by value into the coroutine's
    // frame, so the running event needs nothing from the lambda. The arguments go by reference and
    // must outlive the await.
    actor->OnFileTransfering = [feature](std::shared_ptr<DmtpActor> owner, FileTransferringEventArgs& e) {
        return RaiseTransferring(feature, std::move(owner), e);
    };
    actor->OnFileTransfered = [feature](std::shared_ptr<DmtpActor> owner, FileTransferredEventArgs& e) {
        return RaiseTransferred(feature, std::move(owner), e);
    };
    actor->RootPath = rootPath_.value_or(std::string());
    actor->MaxSmallFileLength = maxSmallFileLength_;
    actor->SetProtocolFlags(startProtocol_);
    return actor;
}

asio::awaitable<void> DmtpFileTransferFeature::OnDmtpHandshaking(std::shared_ptr<IDmtpActorObject> sender,
                                                                 DmtpVerifyEventArgs& e) {
    if (auto dmtpActor = sender ? sender->GetDmtpActor() : nullptr) {
        // At a reconnection the actor of the first handshake is already there and stays.
        auto actor = CreateActor(dmtpActor);
        // Settings and callbacks are in place before the actor can be found by others. If one is
        // already registered, the new actor is simply dropped here and never starts early writing.
        if (dmtpActor->TryAddActor(std::shared_ptr<IDmtpFileTransferActor>(actor))) {
            actor->WriteSectionsAsTheyArrive();
        }
    }
    co_await e.InvokeNext();
}

asio::awaitable<void> DmtpFileTransferFeature::OnDmtpReceived(std::shared_ptr<IDmtpActorObject> sender,
                                                              DmtpMessageEventArgs& e) {
    auto dmtpActor = sender ? sender->GetDmtpActor() : nullptr;
    // Null when nothing is registered or the registered actor is another implementation of the
    // interface; the message then goes on down the chain.
    auto actor = dmtpActor
                     ? std::dynamic_pointer_cast<DmtpFileTransferActor>(GetDmtpFileTransferActor(*dmtpActor))
                     : nullptr;
    if (actor) {
        const bool consumed = co_await actor->InputReceivedData(e.DmtpMessage);
        // A consumed message ends the chain here; one the actor does not take must reach the next
        // plugin.
        if (consumed) {
            e.Handled = true;
            co_return;
        }
    }
    co_await e.InvokeNext();
}

asio::awaitable<void> DmtpFileTransferFeature::OnFileTransfering(std::shared_ptr<DmtpActor> actor,
                                                                 FileTransferringEventArgs& e) {
    auto manager = GetPluginManager();
    // With the client or the manager gone no plugin is asked, and the arguments stay as the caller
    // filled them.
    auto client = actor ? actor->Client.lock() : nullptr;
    if (manager && client) {
        co_await manager->RaiseAsync<IDmtpFileTransferringPlugin>(std::move(client), e);
    }
}

asio::awaitable<void> DmtpFileTransferFeature::OnFileTransfered(std::shared_ptr<DmtpActor> actor,
                                                                FileTransferredEventArgs& e) {
    auto manager = GetPluginManager();
    auto client = actor ? actor->Client.lock() : nullptr;
    if (manager && client) {
        co_await manager->RaiseAsync<IDmtpFileTransferredPlugin>(std::move(client), e);
    }
}

} // namespace pelmo::dmtp
