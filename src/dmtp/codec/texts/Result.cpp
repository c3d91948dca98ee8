/*
 * Pairs an outcome code with a message looked up at the moment of the call, so a later language
 * switch leaves results already made unchanged. Caught errors become results here too, and a
 * result is rendered by filling one template with the code's name and the message.
 */
#include "dmtp/codec/texts/Result.h"

#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/codec/texts/Resources.h"

#include <array>
#include <typeinfo>

namespace pelmo::dmtp {

std::string_view ToString(ResultCode code) {
    static constexpr std::array<std::string_view, 8> kNames{"Default", "Success",  "Error",    "Exception",
                                                            "Failure", "Overtime", "Canceled", "Disposed"};
    const auto index = static_cast<std::size_t>(code);
    // The names stand in the order of the enum's values, so a new code needs its name at the
    // matching place; a value past the table, such as 8, gives "Unknown".
    return index < kNames.size() ? kNames[index] : std::string_view("Unknown");
}

Result Result::Success() {
    return {ResultCode::Success, CoreText(CoreResource::OperationSuccessful)};
}
Result Result::Default() {
    return {ResultCode::Default, CoreText(CoreResource::Default)};
}
Result Result::Disposed() {
    return {ResultCode::Disposed, CoreText(CoreResource::ObjectDisposed)};
}
Result Result::Failure() {
    return {ResultCode::Failure, CoreText(CoreResource::UnknownError)};
}
Result Result::Overtime() {
    return {ResultCode::Overtime, CoreText(CoreResource::OperationOvertime)};
}
Result Result::Canceled() {
    return {ResultCode::Canceled, CoreText(CoreResource::OperationCanceled)};
}

Result Result::FromException(const std::exception& error) {
    const bool exactlyCanceled = typeid(error) == typeid(OperationCanceled);
    return {exactlyCanceled ? ResultCode::Canceled : ResultCode::Exception, error.what()};
}

// A null pointer and a thrown object that is no std::exception both end at the last line, with the
// unknown-error text.
Result Result::FromException(const std::exception_ptr& error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const std::exception& e) {
        return FromException(e);
    } catch (...) {
    }
    return {ResultCode::Exception, CoreText(CoreResource::UnknownError)};
}

std::string Result::ToString() const {
    return CoreText(CoreResource::ResultToString, {std::string(dmtp::ToString(Code)), Message});
}

} // namespace pelmo::dmtp
