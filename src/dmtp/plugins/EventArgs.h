#pragma once

#include "dmtp/codec/frame/DmtpMessage.h"
#include "dmtp/codec/packages/Metadata.h"
#include "dmtp/codec/packages/RemoteFileInfo.h"
#include "dmtp/codec/packages/RouteType.h"
#include "dmtp/codec/packages/RouterPackage.h"
#include "dmtp/codec/packages/TransferType.h"
#include "dmtp/codec/texts/Result.h"
#include "dmtp/plugins/PluginEventArgs.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace pelmo::dmtp {

// The arguments of the plugin events, one class per event.

class MsgEventArgs : public PluginEventArgs {
public:
    MsgEventArgs() = default;
    explicit MsgEventArgs(std::optional<std::string> message) : Message(std::move(message)) {}

    std::optional<std::string> Message;
};

// The connection is about to close; Message is the reason.
class ClosingEventArgs : public MsgEventArgs {
public:
    using MsgEventArgs::MsgEventArgs;
};

class ClosedEventArgs : public ClosingEventArgs {
public:
    ClosedEventArgs() = default;
    ClosedEventArgs(bool manual, std::optional<std::string> message)
        : ClosingEventArgs(std::move(message)), Manual(manual) {}

    // The close was asked for locally; the reconnection leaves such a link closed.
    bool Manual = false;
};

class PermitEventArgs : public PluginEventArgs {
public:
    // Only a plugin sets it: whatever no plugin permits stays refused.
    bool IsPermitted = false;
};

class MsgPermitEventArgs : public PermitEventArgs {
public:
    // A plugin's text for the raiser, such as the reason of a refusal.
    std::optional<std::string> Message;
};

class SocketConfig;

class ConfigEventArgs : public PluginEventArgs {
public:
    ConfigEventArgs() = default;
    explicit ConfigEventArgs(std::shared_ptr<SocketConfig> config) : Config(std::move(config)) {}

    std::shared_ptr<SocketConfig> Config;
};

// The actor's id changes from OldId to NewId.
class IdChangedEventArgs : public PluginEventArgs {
public:
    IdChangedEventArgs(std::optional<std::string> oldId, std::optional<std::string> newId)
        : OldId(std::move(oldId)), NewId(std::move(newId)) {}

    const std::optional<std::string> OldId;
    const std::optional<std::string> NewId;
};

class CreateChannelEventArgs : public PluginEventArgs {
public:
    std::int32_t ChannelId = 0;
    std::shared_ptr<dmtp::Metadata> Metadata;
};

// A received message that no protocol layer consumed. The raiser owns the message and
// releases its body after the raise, so plugins must not keep a reference to it.
class DmtpMessageEventArgs : public PluginEventArgs {
public:
    explicit DmtpMessageEventArgs(dmtp::DmtpMessage& message) : DmtpMessage(message) {}

    dmtp::DmtpMessage& DmtpMessage;
};

// The handshake as plugins see it; the members mirror the handshake body (WaitVerify).
class DmtpVerifyEventArgs : public MsgPermitEventArgs {
public:
    std::optional<std::string> Token;
    std::optional<std::string> Id;
    std::optional<pelmo::dmtp::Metadata> Metadata;
};

// A request to forward a package to another actor. The package stays the raiser's.
class PackageRouterEventArgs : public MsgPermitEventArgs {
public:
    PackageRouterEventArgs(RouteType routerType, RouterPackage& package)
        : RouterType(std::move(routerType)), Package(package) {}

    const RouteType RouterType;
    RouterPackage& Package;
};

// A transfer about to start. Plugins permit it and may set SavePath or ResourcePath; the
// responder reads them after the raise. Paths a transfer does not use stay empty.
class FileTransferringEventArgs : public MsgPermitEventArgs {
public:
    dmtp::TransferType TransferType = dmtp::TransferType::Push;
    std::shared_ptr<dmtp::Metadata> Metadata;
    std::optional<std::string> ResourcePath;
    std::optional<std::string> SavePath;
    std::shared_ptr<RemoteFileInfo> FileInfo;
};

class FileTransferredEventArgs : public FileTransferringEventArgs {
public:
    dmtp::Result Result;
};

} // namespace pelmo::dmtp
