#pragma once

#include "dmtp/plugins/EventArgs.h"
#include "dmtp/plugins/IConfigObject.h"
#include "dmtp/plugins/IDmtpActorObject.h"
#include "dmtp/plugins/IPlugin.h"
#include "dmtp/plugins/PluginEntity.h"

#include <asio/awaitable.hpp>

#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

namespace pelmo::dmtp {

// Raised once when the client has loaded its configuration.
class ILoadedConfigPlugin : public virtual IPlugin {
public:
    virtual asio::awaitable<void> OnLoadedConfig(std::shared_ptr<IConfigObject> sender,
                                                 ConfigEventArgs& e) = 0;
};

// Raised before the handshake request leaves.
class IDmtpHandshakingPlugin : public virtual IPlugin {
public:
    virtual asio::awaitable<void> OnDmtpHandshaking(std::shared_ptr<IDmtpActorObject> sender,
                                                    DmtpVerifyEventArgs& e) = 0;
};

// Raised after the actor went online.
class IDmtpHandshakedPlugin : public virtual IPlugin {
public:
    virtual asio::awaitable<void> OnDmtpHandshaked(std::shared_ptr<IDmtpActorObject> sender,
                                                   DmtpVerifyEventArgs& e) = 0;
};

// Raised for every received message that the actor did not consume.
class IDmtpReceivedPlugin : public virtual IPlugin {
public:
    virtual asio::awaitable<void> OnDmtpReceived(std::shared_ptr<IDmtpActorObject> sender,
                                                 DmtpMessageEventArgs& e) = 0;
};

// Raised when a message asks to be forwarded to another actor.
class IDmtpRoutingPlugin : public virtual IPlugin {
public:
    virtual asio::awaitable<void> OnDmtpRouting(std::shared_ptr<IDmtpActorObject> sender,
                                                PackageRouterEventArgs& e) = 0;
};

// Raised when the connection is about to close.
class IDmtpClosingPlugin : public virtual IPlugin {
public:
    virtual asio::awaitable<void> OnDmtpClosing(std::shared_ptr<IDmtpActorObject> sender,
                                                ClosingEventArgs& e) = 0;
};

// Raised after the connection closed.
class IDmtpClosedPlugin : public virtual IPlugin {
public:
    virtual asio::awaitable<void> OnDmtpClosed(std::shared_ptr<IDmtpActorObject> sender,
                                               ClosedEventArgs& e) = 0;
};

// Raised after the peer created a channel.
class IDmtpCreatedChannelPlugin : public virtual IPlugin {
public:
    virtual asio::awaitable<void> OnDmtpCreatedChannel(std::shared_ptr<IDmtpActorObject> sender,
                                                       CreateChannelEventArgs& e) = 0;
};

// Raised before a file is pulled or pushed.
class IDmtpFileTransferringPlugin : public virtual IPlugin {
public:
    virtual asio::awaitable<void> OnDmtpFileTransferring(std::shared_ptr<IDmtpActorObject> sender,
                                                         FileTransferringEventArgs& e) = 0;
};

// Raised when a file transfer has ended.
class IDmtpFileTransferredPlugin : public virtual IPlugin {
public:
    virtual asio::awaitable<void> OnDmtpFileTransferred(std::shared_ptr<IDmtpActorObject> sender,
                                                        FileTransferredEventArgs& e) = 0;
};

// The fixed list of plugin interfaces. For a plugin object, the interfaces it implements,
// in the list's order, each with the invoker of its event method.
std::vector<std::pair<std::type_index, PluginInvoker>>
FindPluginInterfaces(const std::shared_ptr<IPlugin>& plugin);

} // namespace pelmo::dmtp
