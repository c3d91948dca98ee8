#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string_view>

namespace Pelmo::Models {

// A reply member that is present but cannot be read as the model's type. It fails the
// whole reply, so a wrong id or date never reaches a page.
class JsonMappingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reading of the service's JSON: a member is matched by its exact name, else by an
// ASCII-case-insensitive one; a missing member leaves the target as it was. Integers must
// be JSON integers within the target's range (never 1.5, "5" or 2^31 for a 32-bit field),
// so that a 64-bit id arrives exactly or not at all.
namespace JsonFields {

const nlohmann::json* find(const nlohmann::json& object, std::string_view name);

// The object of a row or result; anything else fails the reply.
const nlohmann::json& requireObject(const nlohmann::json& value, std::string_view what);

qint32 toInt32(const nlohmann::json& value, std::string_view name);
qint64 toInt64(const nlohmann::json& value, std::string_view name);
bool toBool(const nlohmann::json& value, std::string_view name);
// A JSON string; null becomes a null QString (written back as null).
QString toText(const nlohmann::json& value, std::string_view name);
// ISO 8601 with or without fraction and zone, or "yyyy-MM-dd HH:mm:ss". null fails.
QDateTime toDateTime(const nlohmann::json& value, std::string_view name);
// A list of texts; null leaves it absent.
std::optional<QStringList> toTextList(const nlohmann::json& value, std::string_view name);
// null leaves it absent.
std::optional<bool> toOptionalBool(const nlohmann::json& value, std::string_view name);

void read(const nlohmann::json& object, std::string_view name, qint32& target);
void read(const nlohmann::json& object, std::string_view name, qint64& target);
void read(const nlohmann::json& object, std::string_view name, bool& target);
void read(const nlohmann::json& object, std::string_view name, QString& target);
void read(const nlohmann::json& object, std::string_view name, QDateTime& target);
void read(const nlohmann::json& object, std::string_view name, std::optional<QStringList>& target);
void read(const nlohmann::json& object, std::string_view name, std::optional<bool>& target);

} // namespace JsonFields

} // namespace Pelmo::Models
