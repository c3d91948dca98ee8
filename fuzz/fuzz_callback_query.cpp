// Decodes arbitrary text as the query of a sign-in callback address. Every decoded name and
// value must be valid UTF-8 and decode to itself once encoded again; the members, encoded
// again, must read back as themselves while that text stays within the bound, and be refused
// beyond it.
#include "Common/Utf8Decode.h"
#include "Dialogs/CallbackQuery.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using Pelmo::Dialogs::CallbackQuery;

void Check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (pelmo::utf8::decodeOne(text, i) == pelmo::utf8::kInvalid) {
            return false;
        }
    }
    return true;
}

std::string Encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto query = CallbackQuery::parse(text);
    if (!query) {
        Check(size > CallbackQuery::kMaxBytes);
        return 0;
    }
    std::string again;
    for (const auto& member : query->members()) {
        Check(IsValidUtf8(member.value));
        Check(CallbackQuery::decodeComponent(Encode(member.value)) == member.value);
        if (member.name) {
            Check(IsValidUtf8(*member.name));
            Check(CallbackQuery::decodeComponent(Encode(*member.name)) == *member.name);
        } else {
            Check(!member.value.empty());
        }
        if (!again.empty()) {
            again += '&';
        }
        again += member.name ? Encode(*member.name) + "=" + Encode(member.value) : Encode(member.value);
    }
    const auto reread = CallbackQuery::parse(again);
    if (again.size() > CallbackQuery::kMaxBytes) {
        // Escaping can triple a text ("[" becomes "%5B"), and the bound holds for the escaped
        // form too: each member still came back above, on its own.
        Check(!reread);
        return 0;
    }
    Check(reread && reread->members().size() == query->members().size());
    for (std::size_t i = 0; i < query->members().size(); ++i) {
        Check(reread->members()[i].name == query->members()[i].name);
        Check(reread->members()[i].value == query->members()[i].value);
    }
    const auto code = query->value("code");
    Check(code == reread->value("code"));
    return 0;
}
