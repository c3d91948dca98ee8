/*
 * Maps the data object of a sign-in reply onto MorvaClientLoginResultVo. Simple members go through
 * JsonFields::read, while the printer list has its own reader because its elements are objects. A
 * member that cannot be converted throws, so no partly filled result is returned.
 */
#include "Models/MorvaClientLoginResultVo.h"

#include "Models/JsonFields.h"

namespace Pelmo::Models {

namespace {

std::optional<std::vector<PrinterItem>> readPrinters(const nlohmann::json& result) {
    const auto* value = JsonFields::find(result, "printers");
    // Missing and null both mean absent, whereas an empty JSON list gives a present but empty
    // vector.
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_array())
        throw JsonMappingError("member printers is not a list");
    std::vector<PrinterItem> printers;
    printers.reserve(value->size());
    for (const auto& element : *value)
        printers.push_back(PrinterItem::fromJson(element));
    return printers;
}

} // namespace

MorvaClientLoginResultVo MorvaClientLoginResultVo::fromJson(const nlohmann::json& json) {
    JsonFields::requireObject(json, "the sign-in result");
    MorvaClientLoginResultVo result;
    // Members missing from the reply keep the struct's defaults; a null userId throws, while a
    // null text replaces the default with a null QString.
    JsonFields::read(json, "userId", result.userId);
    JsonFields::read(json, "token", result.token);
    JsonFields::read(json, "name", result.name);
    JsonFields::read(json, "dept", result.dept);
    JsonFields::read(json, "companyName", result.companyName);
    JsonFields::read(json, "printerIP", result.printerIP);
    JsonFields::read(json, "printerName", result.printerName);
    JsonFields::read(json, "items", result.items);
    JsonFields::read(json, "warn", result.warn);
    result.printers = readPrinters(json);
    JsonFields::read(json, "resetPwd", result.resetPwd);
    return result;
}

} // namespace Pelmo::Models
