#pragma once

#include "Models/MorvaClientLoginResultVo.h"
#include "Models/MyDeviceItem.h"
#include "Models/PendingFile.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace Pelmo::Models {

// The envelope of every reply of the service.
template <typename T> struct ApiResult {
    qint32 code = 0; // 0 success, 35003 sign-in no longer valid, 35004 computer-name conflict
    bool ok = false;
    QString msg;           // null when absent or null
    std::optional<T> data; // absent when absent or null
};

using PendingFileList = std::vector<std::shared_ptr<PendingFile>>;
using MyDeviceList = std::vector<std::shared_ptr<MyDeviceItem>>;

// Parses a reply body. An empty body and the literal null are "nothing" (nullopt). Anything
// else that is not an envelope of T throws JsonMappingError: text that is not JSON (white
// space only included), text nesting arrays and objects more than 32 deep, a non-object, a
// member of the wrong type, an unreadable date. For T = QString (the cancel calls) a JSON
// string, number or boolean is read as its text; an object or array is an error.
template <typename T> std::optional<ApiResult<T>> parseApiResult(const QByteArray& body);

extern template std::optional<ApiResult<MorvaClientLoginResultVo>>
parseApiResult<MorvaClientLoginResultVo>(const QByteArray&);
extern template std::optional<ApiResult<PendingFileList>> parseApiResult<PendingFileList>(const QByteArray&);
extern template std::optional<ApiResult<MyDeviceList>> parseApiResult<MyDeviceList>(const QByteArray&);
extern template std::optional<ApiResult<QString>> parseApiResult<QString>(const QByteArray&);

} // namespace Pelmo::Models
