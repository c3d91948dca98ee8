/*
 * Turns the bytes of a service reply into a typed ApiResult. parseBody yields a JSON object or
 * nothing, parseApiResult reads the envelope members from it, and the readData overload chosen by
 * T converts the data member. Failures found here and in the row readers surface as
 * JsonMappingError, so one bad row rejects the whole reply.
 */
#include "Models/ApiResult.h"

#include "Models/JsonFields.h"

#include "Common/JsonDepth.h"

#include <string_view>

namespace Pelmo::Models {

namespace {

// The envelope and its rows need a few levels; unknown members may nest further, but a reply
// must not make the parser build a tree of unbounded depth.
constexpr std::size_t kMaxDepth = 32;

// The reply body as JSON, or nothing for an empty body or the literal null.
std::optional<nlohmann::json> parseBody(const QByteArray& body) {
    if (body.isEmpty())
        return std::nullopt;
    // The depth check runs on the raw text, because after parsing the deep tree would already
    // exist.
    if (pelmo::json::nestsDeeperThan(
            std::string_view(body.constData(), static_cast<std::size_t>(body.size())), kMaxDepth))
        throw JsonMappingError("the reply is not JSON");
    // With exceptions switched off, the parser reports bad text as a discarded value, which the
    // next check turns into JsonMappingError.
    auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded())
        throw JsonMappingError("the reply is not JSON");
    if (json.is_null())
        return std::nullopt;
    if (!json.is_object())
        throw JsonMappingError("the reply is not a JSON object");
    return json;
}

template <typename Row> std::vector<std::shared_ptr<Row>> readRows(const nlohmann::json& value) {
    if (!value.is_array())
        throw JsonMappingError("member data is not a list");
    std::vector<std::shared_ptr<Row>> rows;
    rows.reserve(value.size());
    for (const auto& element : value)
        rows.push_back(Row::fromJson(element));
    return rows;
}

void readData(const nlohmann::json& value, MorvaClientLoginResultVo& target) {
    target = MorvaClientLoginResultVo::fromJson(value);
}

void readData(const nlohmann::json& value, PendingFileList& target) {
    target = readRows<PendingFile>(value);
}

void readData(const nlohmann::json& value, MyDeviceList& target) {
    target = readRows<MyDeviceItem>(value);
}

// A number or boolean is taken as its JSON spelling, so 12 gives "12" and true gives "true".
void readData(const nlohmann::json& value, QString& target) {
    if (value.is_string())
        target = JsonFields::toText(value, "data");
    else if (value.is_number() || value.is_boolean())
        target = QString::fromStdString(value.dump());
    else
        throw JsonMappingError("member data cannot be read as a text");
}

} // namespace

template <typename T> std::optional<ApiResult<T>> parseApiResult(const QByteArray& body) {
    // This must live until the end of the function: find returns a pointer into it.
    const auto json = parseBody(body);
    if (!json)
        return std::nullopt;
    ApiResult<T> result;
    JsonFields::read(*json, "code", result.code);
    JsonFields::read(*json, "ok", result.ok);
    JsonFields::read(*json, "msg", result.msg);
    // Null is filtered out here, so the readData overloads see only real values; an empty list
    // still gives a present, empty result.
    if (const auto* data = JsonFields::find(*json, "data"); data && !data->is_null()) {
        T value{};
        readData(*data, value);
        result.data = std::move(value);
    }
    return result;
}

// The template body is visible only in this file, so a further T needs an instantiation here, an
// extern declaration in the header and a readData overload.
template std::optional<ApiResult<MorvaClientLoginResultVo>>
parseApiResult<MorvaClientLoginResultVo>(const QByteArray&);
template std::optional<ApiResult<PendingFileList>> parseApiResult<PendingFileList>(const QByteArray&);
template std::optional<ApiResult<MyDeviceList>> parseApiResult<MyDeviceList>(const QByteArray&);
template std::optional<ApiResult<QString>> parseApiResult<QString>(const QByteArray&);

} // namespace Pelmo::Models
