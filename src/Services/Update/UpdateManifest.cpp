/*
 * Turns manifest bytes into an UpdateManifest, throwing at the first rule that is broken, so a
 * caller never gets a half-filled one. Members are read through helpers that name the missing or
 * mistyped member in the error, and values with a required form are checked before use. Only the
 * notes may be absent.
 */
#include "Services/Update/UpdateManifest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace Pelmo::Services {

namespace {

// The reference points into `object`, which must outlive it.
const nlohmann::json& member(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end())
        throw std::runtime_error(std::string("update manifest has no ") + name);
    return *it;
}

QString text(const nlohmann::json& object, const char* name) {
    const auto& value = member(object, name);
    if (!value.is_string())
        throw std::runtime_error(std::string("update manifest member ") + name + " is not a text");
    return QString::fromStdString(value.get<std::string>());
}

} // namespace

bool UpdateManifest::isBareFileName(const QString& name) {
    // Refusing a leading dot covers "." and ".." as well as hidden files; with separators refused
    // below, the name cannot leave the folder it is joined to.
    if (name.isEmpty() || name.size() > 255 || name.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

UpdateManifest UpdateManifest::parse(const QByteArray& json) {
    if (json.size() > kMaxBytes)
        throw std::runtime_error("update manifest is too large");
    // The last argument turns parse exceptions off: malformed input gives a discarded value,
    // tested next.
    const auto root = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        throw std::runtime_error("update manifest is not a JSON object");

    const auto& format = member(root, "format");
    // Checked before the other members, so an unknown format is reported as such. A number written
    // as 1.0 is stored as floating point and refused.
    if (!format.is_number_integer() || format.get<long long>() != kFormat)
        throw std::runtime_error("update manifest has an unknown format");

    UpdateManifest manifest;
    const QString versionText = text(root, "version");
    const auto version = UpdateVersion::parse(versionText);
    if (!version)
        throw std::runtime_error("update manifest has an invalid version");
    manifest.version = *version;
    if (root.contains("notes"))
        manifest.notes = text(root, "notes");
    manifest.file = text(root, "file");
    if (!isBareFileName(manifest.file))
        throw std::runtime_error("update manifest names an invalid file");

    const auto& size = member(root, "size");
    if (!size.is_number_integer() || size.get<long long>() <= 0 || size.get<long long>() > kMaxArchiveBytes)
        throw std::runtime_error("update manifest has an invalid size");
    manifest.size = size.get<qint64>();

    const QByteArray hex = text(root, "sha256").toLatin1();
    static const QByteArray digits("0123456789abcdefABCDEF");
    // fromHex() skips characters that are not hex digits, so a bad text would quietly give a
    // shorter hash. Exactly 64 digits give 32 bytes.
    if (hex.size() != 64 || !std::all_of(hex.begin(), hex.end(), [](char c) { return digits.contains(c); }))
        throw std::runtime_error("update manifest has an invalid sha256");
    manifest.sha256 = QByteArray::fromHex(hex);
    return manifest;
}

} // namespace Pelmo::Services
