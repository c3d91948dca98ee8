#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <typeindex>
#include <utility>
#include <vector>

namespace Pelmo::Mvvm {

// A message bus keyed by payload type *and* topic: a message sent as qint64 under
// "CancelJob" reaches only subscribers of qint64 on "CancelJob". Delivery is synchronous,
// on the sender's thread (the UI thread), to the subscribers present when the send began;
// a subscription dropped during a delivery receives nothing more, even in that delivery.
// A handler's exception is logged and does not reach the sender or the other handlers.
class MessageBus {
    struct Entry {
        std::function<void(const void*)> deliver;
        bool active = true;
    };
    struct Key {
        std::type_index type;
        QString topic;
        bool operator<(const Key& other) const {
            return type != other.type ? type < other.type : topic < other.topic;
        }
    };
    using Table = std::map<Key, std::vector<std::shared_ptr<Entry>>>;

public:
    // Unsubscribes when destroyed or reset. Outliving the bus is harmless.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept = default;
        Subscription& operator=(Subscription&& other) noexcept {
            if (this != &other) {
                reset();
                table_ = std::move(other.table_);
                key_ = std::move(other.key_);
                entry_ = std::move(other.entry_);
            }
            return *this;
        }
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { reset(); }

        void reset();
        bool isActive() const { return entry_ && entry_->active; }

    private:
        friend class MessageBus;
        Subscription(std::weak_ptr<Table> table, Key key, std::shared_ptr<Entry> entry)
            : table_(std::move(table)), key_(std::move(key)), entry_(std::move(entry)) {}

        std::weak_ptr<Table> table_;
        std::optional<Key> key_;
        std::shared_ptr<Entry> entry_;
    };

    MessageBus() = default;
    MessageBus(const MessageBus&) = delete;
    MessageBus& operator=(const MessageBus&) = delete;

    // The process-wide bus of the view models and list rows.
    static MessageBus& current();

    template <typename T>
    [[nodiscard]] Subscription subscribe(const QString& topic, std::function<void(const T&)> handler) {
        auto entry = std::make_shared<Entry>();
        entry->deliver = [handler = std::move(handler)](const void* payload) {
            handler(*static_cast<const T*>(payload));
        };
        Key key{std::type_index(typeid(T)), topic};
        (*table_)[key].push_back(entry);
        return Subscription(table_, std::move(key), std::move(entry));
    }

    template <typename T> void send(const T& payload, const QString& topic) {
        deliver(Key{std::type_index(typeid(T)), topic}, &payload);
    }

    std::size_t subscriberCount(std::type_index type, const QString& topic) const;

private:
    void deliver(const Key& key, const void* payload);

    std::shared_ptr<Table> table_ = std::make_shared<Table>();
};

} // namespace Pelmo::Mvvm
