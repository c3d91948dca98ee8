/*
 * Compares status numbers, result codes and message texts with literals in Chinese and English.
 * The language is a shared setting that later lookups read, so tests that change it put English
 * back, through LanguageGuard or by an explicit call. Texts are filled from numbered placeholders,
 * and one without an argument stays in the text.
 */
#include "dmtp/codec/texts/Result.h"
#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/codec/texts/DmtpStatus.h"
#include "dmtp/codec/texts/Resources.h"
#include "dmtp/codec/texts/UiLanguage.h"

#include <gtest/gtest.h>

namespace pelmo::dmtp {
namespace {

// Sets a language for one scope. The destructor goes back to English, not to the language found at
// construction, so an inner guard would also end the effect of an outer Chinese one.
class LanguageGuard {
public:
    explicit LanguageGuard(UiLanguage language) { SetUiLanguage(language); }
    ~LanguageGuard() { SetUiLanguage(UiLanguage::English); }
};

TEST(DmtpStatusTest, ValuesAndTexts) {
    // Literal numbers, so inserting or reordering enumerators without keeping their values fails
    // here.
    EXPECT_EQ(DmtpStatusExtension::ToValue(DmtpStatus::ClientNotFind), 15);
    EXPECT_EQ(DmtpStatusExtension::ToValue(DmtpStatus::RemoteRefuse), 12);
    EXPECT_EQ(DmtpStatusExtension::ToValue(DmtpStatus::RoutingNotSupported), 29);
    EXPECT_EQ(DmtpStatusExtension::GetDescription(DmtpStatus::ClientNotFind, {"a1"}),
              "没有找到Id为a1的客户端。");
    EXPECT_EQ(DmtpStatusExtension::GetDescription(DmtpStatus::Overtime), "操作超时");
    EXPECT_EQ(DmtpStatusExtension::GetDescription(DmtpStatus::CreateWriteStreamFail, {"p", "e"}),
              "从‘p’创建写入流失败，信息：e。");
    // Without arguments {0} stays visible. Repeating the call shows that a lookup leaves the
    // stored text unchanged.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(DmtpStatusExtension::GetDescription(DmtpStatus::Exception), "发生异常，信息：{0}。");
    }
    // The status texts are Chinese whatever the language.
    LanguageGuard english(UiLanguage::English);
    EXPECT_EQ(DmtpStatusExtension::GetDescription(DmtpStatus::Success), "操作成功");
}

TEST(ResultTest, FromExceptionDistinguishesTheExactCancelType) {
    EXPECT_EQ(Result::FromException(OperationCanceled("x")).Code, ResultCode::Canceled);
    // TaskCanceled counts as an ordinary exception; a looser match that accepted every kind of
    // cancellation would change this code.
    EXPECT_EQ(Result::FromException(TaskCanceled("x")).Code, ResultCode::Exception);
    EXPECT_EQ(Result::FromException(TimeoutError("late")), (Result{ResultCode::Exception, "late"}));
    // The overload for a stored exception must find the type inside the pointer and reach the same
    // code as the direct call.
    EXPECT_EQ(Result::FromException(std::make_exception_ptr(OperationCanceled("y"))).Code,
              ResultCode::Canceled);
    EXPECT_EQ(Result::FromMessage("m"), (Result{ResultCode::Exception, "m"}));
    // Equality includes the message and is case-sensitive.
    EXPECT_NE(Result::FromMessage("m"), Result::FromMessage("M"));
}

TEST(ResultTest, ReadyValuesFollowTheLanguage) {
    {
        // The guard lives in its own block so that English is back before the checks below it.
        LanguageGuard chinese(UiLanguage::Chinese);
        EXPECT_EQ(Result::Success().ToString(), "类型：Success，信息：操作成功。");
        EXPECT_EQ(Result::Overtime().Message, "操作超时。");
    }
    EXPECT_EQ(Result::Success().ToString(), "Type: Success, Information: Operation successful.");
    // Disposed() takes no type or hash code here, so both placeholders remain in the message.
    EXPECT_EQ(Result::Disposed().Message,
              "The object instance with type '{0}' and HashCode '{1}' has been released.");
    EXPECT_EQ(Result::Canceled().Code, ResultCode::Canceled);
}

TEST(ResourcesTest, BothLanguages) {
    // One resource key with its arguments and the full expected text in each language.
    struct Case {
        CoreResource key;
        std::vector<std::string> arguments;
        const char* chinese;
        const char* english;
    };
    // Quotes and spaces are part of the expected texts and are compared exactly.
    const Case cases[] = {
        {CoreResource::ValueMoreThan,
         {"BodyLength", "10485761", "10485760"},
         "参数‘BodyLength’的值为’10485761‘，大于‘10485760’。",
         "The value of parameter 'BodyLength' is' 10485761 ', which is greater than' 10485760 '."},
        {CoreResource::ValueLessThan,
         {"size", "3", "4"},
         "参数‘size’的值为’3‘，小于‘4’。",
         "The value of parameter 'size' is' 3 ', which is less than' 4 '."},
        {CoreResource::OperationOvertime, {}, "操作超时。", "Operation timed out."},
        {CoreResource::StreamNotFind,
         {"a"},
         "没有找到路径‘a’对应的流文件。",
         "No stream file corresponding to path 'a' was found."},
    };
    for (const auto& c : cases) {
        LanguageGuard chinese(UiLanguage::Chinese);
        EXPECT_EQ(CoreText(c.key, c.arguments), c.chinese);
        // Switches while the guard is alive; the guard's destructor then sets English once more,
        // and the next round starts with a new guard.
        SetUiLanguage(UiLanguage::English);
        EXPECT_EQ(CoreText(c.key, c.arguments), c.english);
    }
    // Relies on English being set, which the loop above leaves behind.
    EXPECT_EQ(SocketText(SocketResource::PollingBegin, {"3s"}),
              "Start polling based reconnection, with an interval of 3s.");
    EXPECT_EQ(DmtpText(DmtpResource::RemoteRefuse, {"no"}),
              "The remote terminal refused the operation and provided feedback message: no.");
}

TEST(UiLanguageTest, OnlyMainlandChineseLocalesGetChinese) {
    // The region decides, not the language alone: zh-TW and zh-HK give English. Underscore,
    // encoding suffix and script part (zh_CN.UTF-8, zh-Hans-CN) must not hide the CN region. An
    // empty locale gives English.
    const std::pair<const char*, UiLanguage> cases[] = {
        {"zh-CN", UiLanguage::Chinese},      {"zh_CN.UTF-8", UiLanguage::Chinese},
        {"zh-Hans-CN", UiLanguage::Chinese}, {"zh-TW", UiLanguage::English},
        {"zh-HK", UiLanguage::English},      {"en-US", UiLanguage::English},
        {"", UiLanguage::English},
    };
    for (const auto& [locale, expected] : cases) {
        SetUiCulture(locale);
        EXPECT_EQ(CurrentUiLanguage(), expected) << locale;
    }
    // Keeps later tests independent of which locale happens to stand last in the table.
    SetUiLanguage(UiLanguage::English);
}

TEST(TextFormatTest, MalformedPlaceholdersStayAsWritten) {
    // One argument for two placeholders: {0} becomes "only", while {1} has no argument and is left
    // as it is.
    EXPECT_EQ(DmtpStatusExtension::GetDescription(DmtpStatus::CreateWriteStreamFail, {"only"}),
              "从‘only’创建写入流失败，信息：{1}。");
}

} // namespace
} // namespace pelmo::dmtp
