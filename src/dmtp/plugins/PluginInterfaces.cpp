/*
 * Works out which plugin interfaces an object implements and prepares an invoker for each match.
 * The object is cast once, at registration, while the sender and arguments are cast again at each
 * invocation, because they differ from raise to raise.
 */
#include "dmtp/plugins/PluginInterfaces.h"

#include "dmtp/plugins/PluginCast.h"

#include <typeinfo>

namespace pelmo::dmtp {

namespace {

using Found = std::vector<std::pair<std::type_index, PluginInvoker>>;

// All three types are deduced from the method pointer, so a call names only the event method.
template <class TInterface, class TSender, class TArgs>
void FindInterface(const std::shared_ptr<IPlugin>& plugin,
                   asio::awaitable<void> (TInterface::*method)(std::shared_ptr<TSender>, TArgs&),
                   Found& found) {
    auto typed = std::dynamic_pointer_cast<TInterface>(plugin);
    if (!typed) {
        return;
    }
    // The lambda holds typed as a shared_ptr, so an entry keeps its plugin alive for as long as a
    // running raise holds the list.
    found.emplace_back(typeid(TInterface),
                       [typed, method](std::shared_ptr<PluginSender> sender, PluginEventArgs& e) {
                           auto typedSender = CastPluginSender<TSender>(sender);
                           return ((*typed).*method)(std::move(typedSender), CastPluginArgs<TArgs>(e));
                       });
}

} // namespace

Found FindPluginInterfaces(const std::shared_ptr<IPlugin>& plugin) {
    Found found;
    // An interface missing from this list gets no entry: its plugins would register without error
    // and never be called for it.
    FindInterface(plugin, &IDmtpHandshakingPlugin::OnDmtpHandshaking, found);
    FindInterface(plugin, &IDmtpHandshakedPlugin::OnDmtpHandshaked, found);
    FindInterface(plugin, &IDmtpReceivedPlugin::OnDmtpReceived, found);
    FindInterface(plugin, &IDmtpRoutingPlugin::OnDmtpRouting, found);
    FindInterface(plugin, &IDmtpClosingPlugin::OnDmtpClosing, found);
    FindInterface(plugin, &IDmtpClosedPlugin::OnDmtpClosed, found);
    FindInterface(plugin, &IDmtpCreatedChannelPlugin::OnDmtpCreatedChannel, found);
    FindInterface(plugin, &IDmtpFileTransferringPlugin::OnDmtpFileTransferring, found);
    FindInterface(plugin, &IDmtpFileTransferredPlugin::OnDmtpFileTransferred, found);
    FindInterface(plugin, &ILoadedConfigPlugin::OnLoadedConfig, found);
    return found;
}

} // namespace pelmo::dmtp
