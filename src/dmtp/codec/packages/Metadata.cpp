/*
 * Keeps optional texts under unique keys in insertion order. The list entries_ holds the data and
 * sets the order on the wire, while index_ maps each key to its position there; Add updates both
 * together, and the constructor and Unpackage go through it.
 */
#include "dmtp/codec/packages/Metadata.h"

#include "dmtp/codec/bytes/ByteBlock.h"
#include "dmtp/codec/texts/DmtpErrors.h"

namespace pelmo::dmtp {

Metadata::Metadata(std::initializer_list<Entry> entries) {
    for (const auto& entry : entries) {
        Add(entry.first, entry.second);
    }
}

Metadata& Metadata::Add(std::string key, std::optional<std::string> value) {
    // The key is copied into the index because it is moved into entries_ below. The size before
    // appending is the new entry's position.
    const auto [slot, inserted] = index_.try_emplace(key, entries_.size());
    if (inserted) {
        entries_.emplace_back(std::move(key), std::move(value));
    } else {
        // A repeated key keeps its place: adding a=1, b=2, a=3 leaves a=3, b=2.
        entries_[slot->second].second = std::move(value);
    }
    return *this;
}

const std::optional<std::string>* Metadata::Find(std::string_view key) const {
    const auto found = index_.find(std::string(key));
    // A null pointer means the key is absent; a pointer to nullopt means it is present without a
    // value.
    return found == index_.end() ? nullptr : &entries_[found->second].second;
}

void Metadata::Package(ByteBlock& block) const {
    block.WriteInt32(static_cast<std::int32_t>(entries_.size()));
    for (const auto& [key, value] : entries_) {
        block.WriteString(key, FixedHeaderType::Byte);
        block.WriteString(value ? std::optional<std::string_view>(*value) : std::nullopt,
                          FixedHeaderType::Byte);
    }
}

void Metadata::Unpackage(ByteBlock& block) {
    // The count comes from the peer: nothing is reserved for it; each entry is read (and
    // bounded by the block) one at a time.
    const auto count = block.ReadInt32();
    // A zero or negative count adds nothing. Existing entries stay, and a repeated key takes the
    // later value.
    for (std::int32_t i = 0; i < count; ++i) {
        auto key = block.ReadString(FixedHeaderType::Byte);
        if (!key) {
            throw ArgumentNull::ForParameter("key");
        }
        auto value = block.ReadString(FixedHeaderType::Byte);
        Add(std::move(*key), std::move(value));
    }
}

} // namespace pelmo::dmtp
