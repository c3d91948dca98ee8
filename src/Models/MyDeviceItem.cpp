#include "Models/MyDeviceItem.h"

#include "Models/JsonFields.h"
#include "Mvvm/Command.h"
#include "Mvvm/MessageBus.h"

namespace Pelmo::Models {

MyDeviceItem::MyDeviceItem(QObject* parent)
    : QObject(parent),
      CancelComputer(new Mvvm::Command(
          [this](const QVariant&) {
              Mvvm::MessageBus::current().send<qint64>(clientId, QStringLiteral("CancelComputer"));
          },
          {}, this)) {}

std::shared_ptr<MyDeviceItem> MyDeviceItem::fromJson(const nlohmann::json& json) {
    JsonFields::requireObject(json, "a device");
    auto row = std::make_shared<MyDeviceItem>();
    JsonFields::read(json, "clientId", row->clientId);
    JsonFields::read(json, "computerName", row->computerName);
    JsonFields::read(json, "ip", row->ip);
    JsonFields::read(json, "lastLoginTime", row->lastLoginTime);
    return row;
}

} // namespace Pelmo::Models
