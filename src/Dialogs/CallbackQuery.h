#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pelmo::Dialogs {

// The query of a sign-in callback address, read the way web forms encode one: members split
// at "&", each at its first "=", "+" read as a space, percent escapes decoded and the bytes
// read as UTF-8 (a malformed sequence becomes U+FFFD). Names are decoded like values; a
// member without "=" has no name. An escape that is not "%" and two hex digits stays as it
// is. The text comes from the clipboard, the pipe or another program, so it is bounded; the
// work is linear in its length. No Qt, so the fuzzer builds it alone.
class CallbackQuery {
public:
    struct Member {
        std::optional<std::string> name;
        std::string value;
    };

    static constexpr std::size_t kMaxBytes = 64 * 1024;

    // `query` without its leading "?"; nothing when it is longer than kMaxBytes.
    static std::optional<CallbackQuery> parse(std::string_view query);

    // Every value given to `name`, in order, joined with ","; nothing when no member has it.
    std::optional<std::string> value(std::string_view name) const;
    const std::vector<Member>& members() const { return members_; }

    // One name or value: "+" to space, percent escapes, UTF-8 with replacement. The result is
    // always valid UTF-8.
    static std::string decodeComponent(std::string_view text);

private:
    std::vector<Member> members_;
};

} // namespace Pelmo::Dialogs
