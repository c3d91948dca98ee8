/*
 * Converts LocalConfig to and from the settings text. Writing assembles the text by hand to hold
 * its fixed layout, while reading goes through a general JSON parser and so accepts any layout. An
 * unset text is written as null and reads back as unset, distinct from an empty text.
 */
#include "Services/LocalConfig.h"

#include "Common/JsonDepth.h"
#include "Common/JsonText.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace Pelmo::Services {

namespace {

// The file needs one level; extra members may nest, but not without bound.
constexpr std::size_t kMaxDepth = 32;

std::string textOrNull(const std::optional<QString>& value) {
    return value ? pelmo::json::quoted(value->toStdString()) : std::string("null");
}

// A missing member and a null one both mean unset; any other non-string throws.
std::optional<QString> readText(const nlohmann::json& object, const char* name) {
    const auto member = object.find(name);
    if (member == object.end() || member->is_null())
        return std::nullopt;
    if (!member->is_string())
        throw std::runtime_error(std::string("settings member ") + name + " is not a text");
    return QString::fromStdString(member->get_ref<const std::string&>());
}

} // namespace

std::string LocalConfig::toJsonText() const {
    std::string out = "{\n  \"LastUserName\": ";
    out += textOrNull(LastUserName);
    out += ",\n  \"Pwd\": ";
    out += textOrNull(Pwd);
    out += ",\n  \"AutoStart\": ";
    out += AutoStart ? "true" : "false";
    out += "\n}";
    return out;
}

std::optional<LocalConfig> LocalConfig::fromJsonText(std::string_view utf8) {
    // Checked on the raw text, so excessive nesting is refused before a document tree is built.
    if (pelmo::json::nestsDeeperThan(utf8, kMaxDepth))
        throw std::runtime_error("settings text nests too deeply");
    // Throws on malformed text and on empty text, so callers must sort out a blank file
    // beforehand.
    const auto document = nlohmann::json::parse(utf8.begin(), utf8.end());
    if (document.is_null())
        return std::nullopt;
    if (!document.is_object())
        throw std::runtime_error("settings text is not a JSON object");

    LocalConfig config;
    config.LastUserName = readText(document, "LastUserName");
    config.Pwd = readText(document, "Pwd");
    // When absent, the default false stays. Null is not treated as absent here, unlike for the
    // texts: it throws.
    if (const auto autoStart = document.find("AutoStart"); autoStart != document.end()) {
        if (!autoStart->is_boolean())
            throw std::runtime_error("settings member AutoStart is not a boolean");
        config.AutoStart = autoStart->get<bool>();
    }
    return config;
}

} // namespace Pelmo::Services
