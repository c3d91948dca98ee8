/*
 * Converts single JSON members into Qt and C++ types, strictly and without guessing. Each read
 * overload looks the member up with find and hands it to the converter for its target type. A
 * missing member is skipped, while a value of the wrong kind throws through fail, which names the
 * member. No state is kept between calls.
 */
#include "Models/JsonFields.h"

#include <limits>
#include <string>

namespace Pelmo::Models::JsonFields {

namespace {

// Works on ASCII letters alone and ignores the locale, so bytes of a UTF-8 sequence pass through
// unchanged.
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

[[noreturn]] void fail(std::string_view name, std::string_view expected) {
    throw JsonMappingError("member " + std::string(name) + " is not " + std::string(expected));
}

// The JSON library stores a parsed non-negative integer as unsigned and a negative one as signed,
// so each kind has its own range check. For qint32, 2147483647 passes and 2147483648 falls through
// to fail; 2.0 is a floating-point value and fails too.
template <typename Int> Int toCheckedInteger(const nlohmann::json& value, std::string_view name) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // Both sides are unsigned here, so a value above the signed 64-bit maximum is compared
        // correctly instead of wrapping to a negative number.
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
            return static_cast<Int>(number);
    } else if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number >= std::numeric_limits<Int>::min() && number <= std::numeric_limits<Int>::max())
            return static_cast<Int>(number);
    }
    fail(name, sizeof(Int) == 4 ? "a 32-bit integer" : "a 64-bit integer");
}

// The second pattern is tried only if the ISO reading fails. When both fail the result is invalid,
// which the caller has to check.
QDateTime parseDateTime(const QString& text) {
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return parsed;
}

} // namespace

// Returns a pointer into object, valid only while object lives unchanged, or nullptr if the member
// is missing or object is not a JSON object.
const nlohmann::json* find(const nlohmann::json& object, std::string_view name) {
    if (!object.is_object())
        return nullptr;
    if (const auto exact = object.find(name); exact != object.end())
        return &*exact;
    // Without an exact match the first key in the object's sorted order wins: for "id", a reply
    // holding both "ID" and "Id" yields "ID".
    for (const auto& [key, value] : object.items()) {
        if (equalsIgnoringAsciiCase(key, name))
            return &value;
    }
    return nullptr;
}

const nlohmann::json& requireObject(const nlohmann::json& value, std::string_view what) {
    if (!value.is_object())
        throw JsonMappingError(std::string(what) + " is not a JSON object");
    return value;
}

qint32 toInt32(const nlohmann::json& value, std::string_view name) {
    return toCheckedInteger<qint32>(value, name);
}

qint64 toInt64(const nlohmann::json& value, std::string_view name) {
    return toCheckedInteger<qint64>(value, name);
}

bool toBool(const nlohmann::json& value, std::string_view name) {
    if (!value.is_boolean())
        fail(name, "a boolean");
    return value.get<bool>();
}

QString toText(const nlohmann::json& value, std::string_view name) {
    if (value.is_null())
        return {};
    if (!value.is_string())
        fail(name, "a text");
    // The string is borrowed rather than copied, and its size is passed on so that an embedded
    // zero character does not cut the text short.
    const auto& text = value.get_ref<const std::string&>();
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QDateTime toDateTime(const nlohmann::json& value, std::string_view name) {
    if (!value.is_string())
        fail(name, "a date");
    const QDateTime parsed = parseDateTime(toText(value, name));
    if (!parsed.isValid())
        fail(name, "a readable date");
    return parsed;
}

// Null for the whole list means absent, but a null element stays in the list as a null QString. An
// element of another type fails the whole list.
std::optional<QStringList> toTextList(const nlohmann::json& value, std::string_view name) {
    if (value.is_null())
        return std::nullopt;
    if (!value.is_array())
        fail(name, "a list of texts");
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(value.size()));
    for (const auto& element : value)
        texts.append(toText(element, name));
    return texts;
}

std::optional<bool> toOptionalBool(const nlohmann::json& value, std::string_view name) {
    if (value.is_null())
        return std::nullopt;
    return toBool(value, name);
}

// In each overload the conversion finishes before the assignment, so a throw leaves the target
// untouched. JSON null counts as present: it fails for integers, plain booleans and dates, becomes
// a null QString for texts, and clears the optional targets.
void read(const nlohmann::json& object, std::string_view name, qint32& target) {
    if (const auto* value = find(object, name))
        target = toInt32(*value, name);
}

void read(const nlohmann::json& object, std::string_view name, qint64& target) {
    if (const auto* value = find(object, name))
        target = toInt64(*value, name);
}

void read(const nlohmann::json& object, std::string_view name, bool& target) {
    if (const auto* value = find(object, name))
        target = toBool(*value, name);
}

void read(const nlohmann::json& object, std::string_view name, QString& target) {
    if (const auto* value = find(object, name))
        target = toText(*value, name);
}

void read(const nlohmann::json& object, std::string_view name, QDateTime& target) {
    if (const auto* value = find(object, name))
        target = toDateTime(*value, name);
}

void read(const nlohmann::json& object, std::string_view name, std::optional<QStringList>& target) {
    if (const auto* value = find(object, name))
        target = toTextList(*value, name);
}

void read(const nlohmann::json& object, std::string_view name, std::optional<bool>& target) {
    if (const auto* value = find(object, name))
        target = toOptionalBool(*value, name);
}

} // namespace Pelmo::Models::JsonFields
