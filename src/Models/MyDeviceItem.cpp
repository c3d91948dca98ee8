/*
 * Creates the devices-page rows from JSON objects.
 */
#include "Models/MyDeviceItem.h"

#include "Models/JsonFields.h"

namespace Pelmo::Models {

MyDeviceItem::MyDeviceItem(QObject* parent) : QObject(parent) {}

std::shared_ptr<MyDeviceItem> MyDeviceItem::fromJson(const nlohmann::json& json) {
    JsonFields::requireObject(json, "a device");
    // The row gets no QObject parent: the shared_ptr owns it, and a parent would delete it a
    // second time.
    auto row = std::make_shared<MyDeviceItem>();
    JsonFields::read(json, "clientId", row->clientId);
    JsonFields::read(json, "computerName", row->computerName);
    JsonFields::read(json, "ip", row->ip);
    // A missing time leaves the field invalid, but JSON null throws.
    JsonFields::read(json, "lastLoginTime", row->lastLoginTime);
    return row;
}

} // namespace Pelmo::Models
