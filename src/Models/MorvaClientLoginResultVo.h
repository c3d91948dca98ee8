#pragma once

#include "Models/PrinterItem.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

namespace Pelmo::Models {

// The data of every sign-in reply. A text that arrived as JSON null is a null QString, so
// that it is written back as null.
struct MorvaClientLoginResultVo {
    qint64 userId = 0;
    QString token = QStringLiteral("");
    QString name = QStringLiteral("");
    QString dept = QStringLiteral("");
    QString companyName = QStringLiteral("");
    QString printerIP = QStringLiteral("");
    QString printerName = QStringLiteral("");
    // Present and non-empty when the user must choose a company before the sign-in completes.
    std::optional<QStringList> items;
    QString warn = QStringLiteral("");
    std::optional<std::vector<PrinterItem>> printers;
    std::optional<bool> resetPwd;

    static MorvaClientLoginResultVo fromJson(const nlohmann::json& json);
};

} // namespace Pelmo::Models
