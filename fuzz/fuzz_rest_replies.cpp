// Reads arbitrary bytes as a reply of the service with each payload the client knows: the
// sign-in result, the job list, the device list and the cancel text. A reply either reads
// or fails with the readers' one documented error; a read reply's rows are all present.
#include "Models/ApiResult.h"
#include "Models/JsonFields.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace Pelmo::Models;

void check(bool holds) {
    if (!holds)
        std::abort();
}

// Walks what was read, so the sanitizers see every text and row.
void touch(const MorvaClientLoginResultVo& result) {
    qsizetype length = result.token.size() + result.name.size() + result.dept.size() +
                       result.companyName.size() + result.printerIP.size() + result.printerName.size() +
                       result.warn.size();
    if (result.items)
        length += result.items->join(QString()).size();
    if (result.printers) {
        for (const PrinterItem& printer : *result.printers)
            length += printer.printerName.size() + printer.printerIP.size() + printer.NameAndIP.size();
    }
    check(length >= 0);
}

void touch(const PendingFileList& rows) {
    for (const auto& row : rows) {
        check(row != nullptr);
        check(row->document.size() >= 0 && (row->SubmitTime.isValid() || row->SubmitTime.isNull()));
    }
}

void touch(const MyDeviceList& rows) {
    for (const auto& row : rows) {
        check(row != nullptr);
        check(row->computerName.size() + row->ip.size() >= 0);
    }
}

void touch(const QString& text) {
    check(text.size() >= 0);
}

template <typename T> void read(const QByteArray& body) {
    try {
        const auto reply = parseApiResult<T>(body);
        if (reply && reply->data)
            touch(*reply->data);
        if (reply)
            check(reply->msg.size() >= 0);
    } catch (const JsonMappingError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    read<MorvaClientLoginResultVo>(body);
    read<PendingFileList>(body);
    read<MyDeviceList>(body);
    read<QString>(body);
    return 0;
}
