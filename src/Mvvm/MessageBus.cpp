/*
 * Keeps handler entries in a table by payload type and topic, which the bus owns and each
 * subscription refers to weakly.
 */
#include "Mvvm/MessageBus.h"

#include "Logging/LogError.h"

#include <algorithm>

namespace Pelmo::Mvvm {

void MessageBus::Subscription::reset() {
    // Already reset, default-constructed or moved from: nothing to undo.
    if (!entry_)
        return;
    // Cleared as well as erased: a delivery in progress may hold this entry in its snapshot, where
    // erasing it from the table changes nothing.
    entry_->active = false;
    if (auto table = table_.lock(); table && key_) {
        if (auto it = table->find(*key_); it != table->end()) {
            std::erase(it->second, entry_);
            // Dropping the emptied list keeps topics without subscribers from piling up in the
            // table.
            if (it->second.empty())
                table->erase(it);
        }
    }
    entry_.reset();
    table_.reset();
    key_.reset();
}

MessageBus& MessageBus::current() {
    static MessageBus bus;
    return bus;
}

std::size_t MessageBus::subscriberCount(std::type_index type, const QString& topic) const {
    const auto it = table_->find(Key{type, topic});
    return it == table_->end() ? 0 : it->second.size();
}

void MessageBus::deliver(const Key& key, const void* payload) {
    const auto it = table_->find(key);
    if (it == table_->end())
        return;
    // A snapshot: handlers may subscribe or unsubscribe while we deliver.
    const auto recipients = it->second;
    for (const auto& entry : recipients) {
        if (!entry->active)
            continue;
        try {
            entry->deliver(payload);
        } catch (...) {
            Services::logError("Message handler failed for " + key.topic.toStdString());
        }
    }
}

} // namespace Pelmo::Mvvm
