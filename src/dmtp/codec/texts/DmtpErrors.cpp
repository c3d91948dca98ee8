/*
 * Builds the errors' messages from the text tables, so that callers supply only names and numbers.
 * The text is looked up when the error is made, in the UI language current at that moment, and
 * does not change afterwards.
 */
#include "dmtp/codec/texts/DmtpErrors.h"

#include "dmtp/codec/texts/Resources.h"

#include <cstdint>

namespace pelmo::dmtp {

TimeoutError::TimeoutError() : DmtpError(CoreText(CoreResource::OperationOvertime)) {}

OperationCanceled::OperationCanceled() : DmtpError(CoreText(CoreResource::OperationCanceled)) {}

NotConnectedError::NotConnectedError() : DmtpError(SocketText(SocketResource::ClientNotConnected)) {}

ArgumentNull ArgumentNull::ForParameter(const std::string& name) {
    return ArgumentNull(CoreText(CoreResource::ArgumentIsNull, {name}));
}

// The object's address, printed in decimal, fills the HashCode placeholder. The object itself is
// not accessed, so its state does not matter.
ObjectDisposed::ObjectDisposed(const std::string& typeName, const void* object)
    : DmtpError(CoreText(CoreResource::ObjectDisposed,
                         {typeName, std::to_string(reinterpret_cast<std::uintptr_t>(object))})) {}

InvalidEnum::InvalidEnum(const std::string& enumName, long long value)
    : DmtpError(CoreText(CoreResource::InvalidEnum, {enumName, std::to_string(value)})) {}

// Returns the error and leaves the throw to the caller. The arguments fill the placeholders in the
// order name, value, bound, for example Len, -1 and 0.
ArgumentOutOfRange ValueLessThanError(const std::string& name, long long value, long long bound) {
    return ArgumentOutOfRange(
        CoreText(CoreResource::ValueLessThan, {name, std::to_string(value), std::to_string(bound)}));
}

ArgumentOutOfRange ValueMoreThanError(const std::string& name, long long value, long long bound) {
    return ArgumentOutOfRange(
        CoreText(CoreResource::ValueMoreThan, {name, std::to_string(value), std::to_string(bound)}));
}

} // namespace pelmo::dmtp
