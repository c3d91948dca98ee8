#pragma once

#include "dmtp/codec/bytes/IPackage.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelmo::dmtp {

// A text-to-text dictionary that keeps insertion order; keys compare as exact bytes and
// values may be null. The index keeps a peer's long list of entries from costing
// quadratic time.
class Metadata : public IPackage {
public:
    using Entry = std::pair<std::string, std::optional<std::string>>;

    Metadata() = default;
    Metadata(std::initializer_list<Entry> entries);

    // Adds the entry, or replaces the value of an existing key in place.
    Metadata& Add(std::string key, std::optional<std::string> value);
    const std::optional<std::string>* Find(std::string_view key) const;
    bool Contains(std::string_view key) const { return Find(key) != nullptr; }
    std::size_t Count() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    void Package(ByteBlock& block) const override;
    void Unpackage(ByteBlock& block) override;

    friend bool operator==(const Metadata& a, const Metadata& b) { return a.entries_ == b.entries_; }

private:
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

} // namespace pelmo::dmtp
