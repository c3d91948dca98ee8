/*
 * Feeds handwritten JSON bodies to parseApiResult and checks the typed models that come out, or
 * the JsonMappingError that stops them. Tests about row contents wrap their data in a successful
 * envelope through envelopeWith, while the envelope test passes whole bodies. Two kinds of absence
 * are kept apart throughout: a reply or data that is missing, seen as an empty optional, and a
 * field that is missing, seen as its default. The last test needs no JSON and builds PrinterItem
 * directly.
 */
#include "Models/ApiResult.h"
#include "Models/JsonFields.h"
#include "Models/MorvaClientLoginResultVo.h"
#include "Models/MyDeviceItem.h"
#include "Models/PendingFile.h"
#include "Models/PrinterItem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Pelmo::Models;

namespace {

// The data is spliced in unescaped, so it must be valid JSON text itself: "[]" gives an envelope
// ending in "data":[]}.
QByteArray envelopeWith(const std::string& data) {
    return QByteArray::fromStdString(R"({"code":0,"ok":true,"msg":null,"data":)" + data + "}");
}

std::optional<ApiResult<PendingFileList>> jobs(const std::string& rows) {
    return parseApiResult<PendingFileList>(envelopeWith(rows));
}

} // namespace

TEST(Models, JobRowsMatchNamesExactlyOrIgnoringCase) {
    const auto exact = jobs(
        R"([{"Id":9007199254740993,"JobId":12,"document":"报告.pdf","SubmitTime":"2024-05-01T10:20:30"}])");
    const auto folded = jobs(
        R"([{"id":9007199254740993,"jobid":12,"DOCUMENT":"报告.pdf","submittime":"2024-05-01T10:20:30"}])");
    for (const auto* result : {&exact, &folded}) {
        // Both levels are tested before the dereference: the outer optional is empty for a reply
        // that is nothing, the inner one for null data.
        ASSERT_TRUE(*result && (*result)->data);
        const auto& row = *(*result)->data->front();
        EXPECT_EQ(row.Id, 9007199254740993LL); // beyond 2^53, kept exact
        EXPECT_EQ(row.JobId, 12);
        EXPECT_EQ(row.document, QStringLiteral("报告.pdf"));
        EXPECT_EQ(row.SubmitTime, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30)));
    }
    // An exact match wins over a case-folded one.
    const auto both = jobs(R"([{"id":1,"Id":2}])");
    EXPECT_EQ(both->data->front()->Id, 2);
}

TEST(Models, MissingAndUnknownMembersKeepDefaults) {
    const auto result = jobs(R"([{"Id":5,"extra":{"nested":[1,2]},"note":"x"}])");
    ASSERT_TRUE(result && result->data);
    const auto& row = *result->data->front();
    EXPECT_EQ(row.Id, 5);
    EXPECT_EQ(row.JobId, 0);
    EXPECT_EQ(row.document, QStringLiteral(""));
    // Qt compares a null QString equal to an empty one, so the comparison above cannot tell them
    // apart and nullness needs its own check.
    EXPECT_FALSE(row.document.isNull());
    EXPECT_FALSE(row.SubmitTime.isValid());
}

TEST(Models, WrongKindsFailTheWholeReply) {
    // The numeric rows sit just past a limit: 9223372036854775808 is 2^63, one above the largest
    // 64-bit value, and 2147483648 is 2^31, one above the largest 32-bit value. Others give a
    // wrong JSON kind, a month 13, or something other than a list of objects.
    const char* const rows[] = {
        R"([{"Id":1.5}])",
        R"([{"Id":"5"}])",
        R"([{"Id":9223372036854775808}])",
        R"([{"JobId":2147483648}])",
        R"([{"JobId":-2147483649}])",
        R"([{"JobId":true}])",
        R"([{"document":7}])",
        R"([{"SubmitTime":null}])",
        R"([{"SubmitTime":"2024-13-01T10:20:30"}])",
        R"([{"SubmitTime":20240501}])",
        R"([null])",
        R"([5])",
        R"({})",
    };
    for (const char* row : rows)
        EXPECT_THROW(jobs(row), JsonMappingError) << row;
    // The lowest values of both widths still fit, so the range check must not reject the limit
    // itself.
    EXPECT_NO_THROW(jobs(R"([{"JobId":-2147483648,"Id":-9223372036854775808}])"));
}

TEST(Models, DatesInTheAcceptedForms) {
    // Forms without a zone are read as local time. With an offset the instant counts:
    // 10:20:30+08:00 equals 02:20:30 UTC.
    const std::pair<const char*, QDateTime> forms[] = {
        {"2024-05-01T10:20:30", QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30))},
        {"2024-05-01T10:20:30.250", QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 250))},
        {"2024-05-01T10:20:30Z", QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC)},
        {"2024-05-01T10:20:30+08:00", QDateTime(QDate(2024, 5, 1), QTime(2, 20, 30), Qt::UTC)},
        {"2024-05-01 10:20:30", QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30))},
    };
    for (const auto& [text, expected] : forms) {
        const auto result =
            parseApiResult<MyDeviceList>(envelopeWith(std::string(R"([{"lastLoginTime":")") + text + "\"}]"));
        ASSERT_TRUE(result && result->data) << text;
        EXPECT_EQ(result->data->front()->lastLoginTime, expected) << text;
    }
}

TEST(Models, SignInResultItemsPrintersAndResetPwd) {
    const auto parse = [](const std::string& data) {
        // A reply without data makes value() throw, which fails the test instead of letting it
        // read a missing object.
        return parseApiResult<MorvaClientLoginResultVo>(envelopeWith(data))->data.value();
    };
    // A missing list and a null list both give an empty optional, while [] gives a list that is
    // present and has no entries.
    EXPECT_FALSE(parse(R"({"token":"t"})").items);
    EXPECT_FALSE(parse(R"({"items":null})").items);
    EXPECT_EQ(parse(R"({"items":[]})").items, std::optional<QStringList>(QStringList{}));
    EXPECT_FALSE(parse(R"({"resetPwd":null})").resetPwd);
    EXPECT_EQ(parse(R"({"resetPwd":true})").resetPwd, std::optional<bool>(true));
    EXPECT_THROW(parse(R"({"resetPwd":"true"})"), JsonMappingError);
    // 12.0 is a whole number but is written as a floating-point one, and integer fields refuse
    // that kind.
    EXPECT_THROW(parse(R"({"userId":12.0})"), JsonMappingError);

    const auto full = parse(
        R"({"USERID":123456789012,"token":null,"name":"张三","printers":[{"printerName":"P1","printerIP":"127.0.0.1"}]})");
    EXPECT_EQ(full.userId, 123456789012LL);
    EXPECT_TRUE(full.token.isNull()); // written back as null
    EXPECT_EQ(full.name, QStringLiteral("张三"));
    // The reply has no dept, so the field keeps its empty, non-null default, unlike token, which
    // was sent as null.
    EXPECT_TRUE(full.dept.isEmpty() && !full.dept.isNull());
    ASSERT_TRUE(full.printers);
    ASSERT_EQ(full.printers->size(), 1u);
    EXPECT_EQ(full.printers->front().NameAndIP, QStringLiteral("")); // not derived from the reply
    EXPECT_EQ(full.printers->front().Status, 0);
}

TEST(Models, EnvelopeBodiesThatAreNothingOrNotJson) {
    EXPECT_FALSE(parseApiResult<QString>(QByteArray()));
    EXPECT_FALSE(parseApiResult<QString>(QByteArray("null")));
    // A body of blanks is an error, unlike the zero-length one above. The array under "data" fails
    // because the payload type here is QString.
    for (const char* body : {" ", "\r\n", "Bad Gateway", "[]", "5", "\"x\"", "{\"code\":0", "{\"data\":{}}",
                             "{\"data\":[]}", "{\"ok\":null}", "{\"code\":null}", "{\"msg\":3}"})
        EXPECT_THROW(parseApiResult<QString>(QByteArray(body)), JsonMappingError) << body;
    // Nesting this deep could exhaust the stack of a recursive parser, so the test expects an
    // ordinary mapping error instead of a crash.
    const auto deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_THROW(parseApiResult<QString>(QByteArray::fromStdString(deep)), JsonMappingError);
}

TEST(Models, PrinterItemSharePath) {
    EXPECT_EQ(PrinterItem(QStringLiteral("HP"), QStringLiteral("10.0.0.9"), 1).NameAndIP,
              QStringLiteral("\\\\10.0.0.9\\HP"));
    // An empty printer name still leaves the separator after the address, so the path ends in a
    // backslash.
    EXPECT_EQ(PrinterItem(QString(), QStringLiteral("10.0.0.9"), 0).NameAndIP,
              QStringLiteral("\\\\10.0.0.9\\"));
    const auto samples = PrinterItem::Printers();
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].Status, 0);
    EXPECT_EQ(samples[1].Status, 1);
    EXPECT_EQ(samples[2].Status, 0);
    auto again = PrinterItem::Printers();
    again[0].Status = 9;
    EXPECT_EQ(PrinterItem::Printers()[0].Status, 0); // a fresh list at each read
}
