#pragma once

#include <QMetaType>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <vector>

namespace Pelmo::Models {

// A printer of the sign-in result and a row of the printers page.
struct PrinterItem {
    Q_GADGET
    Q_PROPERTY(QString printerName MEMBER printerName)
    Q_PROPERTY(QString printerIP MEMBER printerIP)
    Q_PROPERTY(qint32 Status MEMBER Status)
    Q_PROPERTY(QString NameAndIP MEMBER NameAndIP)

public:
    PrinterItem() = default;
    // A row of the printers page: NameAndIP becomes the share path \\address\name.
    PrinterItem(const QString& name, const QString& address, qint32 status);

    // Three sample rows, built anew at each call, for an account that names no printers.
    static std::vector<PrinterItem> Printers();

    // Members the JSON lacks keep their defaults; NameAndIP is not derived here.
    static PrinterItem fromJson(const nlohmann::json& json);

    QString printerName = QStringLiteral("");
    QString printerIP = QStringLiteral("");
    qint32 Status = 0;
    QString NameAndIP = QStringLiteral("");
};

} // namespace Pelmo::Models
