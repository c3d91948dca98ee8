#pragma once

#include "dmtp/plugins/IPlugin.h"
#include "dmtp/plugins/PluginCast.h"
#include "dmtp/plugins/PluginEntity.h"
#include "dmtp/plugins/PluginEventArgs.h"
#include "dmtp/plugins/PluginHandlerTraits.h"
#include "dmtp/plugins/PluginSender.h"

#include <asio/awaitable.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelmo::dmtp {

// One per connection: an ordered chain of entries per key. A key is a plugin interface,
// or any other type used as a key for delegates (an application class raising its own
// event). Create it with std::make_shared so that plugins can keep a weak reference.
class PluginManager : public std::enable_shared_from_this<PluginManager> {
public:
    PluginManager() = default;
    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;
    // Disposes the plugins if nobody did, so that their loops end with the manager.
    ~PluginManager() { Dispose(); }

    // Registers the object in the chain of every plugin interface it implements, then
    // calls its Loaded. A plugin object never joins a chain keyed by its own class: those
    // chains hold delegates only.
    void Add(std::shared_ptr<IPlugin> plugin);

    // Builds a plugin from the given constructor arguments, registers it and returns it
    // for further settings; the Use… helpers of the features are written with it.
    template <class TPlugin, class... A> std::shared_ptr<TPlugin> Emplace(A&&... arguments) {
        auto plugin = std::make_shared<TPlugin>(std::forward<A>(arguments)...);
        Add(plugin);
        return plugin;
    }

    // Appends a delegate to the chain of TKey. The handler takes either (TArgs&) or
    // (std::shared_ptr<TSender>, TArgs&) and returns asio::awaitable<void>; the sender
    // and the arguments are converted at each invocation, and a mismatch fails that raise
    // with PluginCastError.
    template <class TKey, class Handler> void Add(Handler handler) {
        using Traits = PluginHandlerTraits<std::decay_t<Handler>>;
        using Parameters = typename Traits::Parameters;
        static_assert(std::is_same_v<typename Traits::Result, asio::awaitable<void>>,
                      "a plugin handler returns asio::awaitable<void>");
        using ArgsParameter = std::tuple_element_t<Traits::Arity - 1, Parameters>;
        static_assert(std::is_lvalue_reference_v<ArgsParameter>,
                      "a plugin handler takes its arguments by reference");
        using TArgs = std::remove_reference_t<ArgsParameter>;
        static_assert(std::is_base_of_v<PluginEventArgs, TArgs>,
                      "plugin arguments derive from PluginEventArgs");
        if constexpr (Traits::Arity == 1) {
            AddInvoker(typeid(TKey), [handler = std::move(handler)](std::shared_ptr<PluginSender>,
                                                                    PluginEventArgs& e) mutable {
                return handler(CastPluginArgs<TArgs>(e));
            });
        } else {
            static_assert(Traits::Arity == 2, "a plugin handler takes (arguments) or (sender, arguments)");
            using SenderParameter = std::tuple_element_t<0, Parameters>;
            // Taken by value: a coroutine handler keeps the sender alive in its frame.
            static_assert(IsSharedPtr<SenderParameter>::value,
                          "a plugin handler takes its sender as std::shared_ptr by value");
            using TSender = typename SenderParameter::element_type;
            AddInvoker(typeid(TKey), [handler = std::move(handler)](std::shared_ptr<PluginSender> sender,
                                                                    PluginEventArgs& e) mutable {
                auto typedSender = CastPluginSender<TSender>(sender);
                return handler(std::move(typedSender), CastPluginArgs<TArgs>(e));
            });
        }
    }

    // Runs the chain of the key and answers Handled. Not enabled, already handled or no
    // chain: nothing runs. Entries added during the raise are not part of it. Errors of
    // the entries pass through. The caller keeps the arguments alive until it completes.
    asio::awaitable<bool> RaiseAsync(std::type_index key, std::shared_ptr<PluginSender> sender,
                                     PluginEventArgs& e);

    template <class TKey>
    asio::awaitable<bool> RaiseAsync(std::shared_ptr<PluginSender> sender, PluginEventArgs& e) {
        return RaiseAsync(std::type_index(typeid(TKey)), std::move(sender), e);
    }

    // Disposes every registered plugin in registration order and empties the chains.
    void Dispose() noexcept;

    bool Enable() const { return enabled_.load(); }
    void SetEnable(bool enabled) { enabled_.store(enabled); }
    bool DisposedValue() const { return disposed_.load(); }

    // The chain of a key as a raise would take it now (null when the key has none).
    PluginInvokeLine GetInvokeLine(std::type_index key) const;

private:
    void AddInvoker(std::type_index key, PluginInvoker invoker);
    void AppendLocked(std::type_index key, PluginEntity entity);
    void ThrowIfDisposedLocked() const;

    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, PluginInvokeLine> lines_;
    std::vector<std::shared_ptr<IPlugin>> plugins_;
    std::atomic<bool> enabled_{true};
    std::atomic<bool> disposed_{false};
};

} // namespace pelmo::dmtp
