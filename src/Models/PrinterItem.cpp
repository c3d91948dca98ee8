/*
 * Creates printer rows from given values, from a fixed sample list or from JSON.
 */
#include "Models/PrinterItem.h"

#include "Models/JsonFields.h"

namespace Pelmo::Models {

// NameAndIP is composed once from the arguments: address A and name P give \\A\P. Changing
// printerName or printerIP later does not update it.
PrinterItem::PrinterItem(const QString& name, const QString& address, qint32 status)
    : printerName(name), printerIP(address), Status(status),
      NameAndIP(QStringLiteral("\\\\") + address + QLatin1Char('\\') + name) {}

// The rows share one name, so only the address keeps their NameAndIP values distinct.
std::vector<PrinterItem> PrinterItem::Printers() {
    const QString model = QStringLiteral("Office MFP 4020");
    return {
        PrinterItem(model, QStringLiteral("192.168.10.21"), 0),
        PrinterItem(model, QStringLiteral("192.168.10.22"), 1),
        PrinterItem(model, QStringLiteral("192.168.10.23"), 0),
    };
}

PrinterItem PrinterItem::fromJson(const nlohmann::json& json) {
    JsonFields::requireObject(json, "a printer");
    PrinterItem item;
    JsonFields::read(json, "printerName", item.printerName);
    JsonFields::read(json, "printerIP", item.printerIP);
    JsonFields::read(json, "Status", item.Status);
    JsonFields::read(json, "NameAndIP", item.NameAndIP);
    return item;
}

} // namespace Pelmo::Models
