#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace Pelmo::Services {

// The user's own choices, as kept in the settings file.
struct LocalConfig {
    std::optional<QString> LastUserName; // the phone number last saved by the sign-in dialog
    std::optional<QString> Pwd;          // SimpleCrypto::Encrypt of that account's password
    bool AutoStart = false;

    bool operator==(const LocalConfig&) const = default;

    // The settings file's exact text. Other installations read and write the same bytes, so
    // the layout is fixed: two-space indent, these three members in this order, "\n" line
    // ends and none after the closing brace, texts escaped as the JSON writer does.
    std::string toJsonText() const;

    // Reads the settings text (UTF-8, no byte-order mark). The JSON literal null gives
    // nullopt; malformed JSON, arrays and objects nested more than 32 deep, a top level that
    // is not an object or a member of the wrong type throws. Member names match exactly;
    // unknown members are ignored.
    static std::optional<LocalConfig> fromJsonText(std::string_view utf8);
};

} // namespace Pelmo::Services
