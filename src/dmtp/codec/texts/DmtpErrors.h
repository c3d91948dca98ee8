#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace pelmo::dmtp {

class Metadata;

// The protocol library reports failures with this small hierarchy; callers that turn an
// error into a `Result` rely on the exact type (see Result::FromException).
class DmtpError : public std::runtime_error {
public:
    explicit DmtpError(const std::string& message) : std::runtime_error(message) {}
};

class TimeoutError : public DmtpError {
public:
    TimeoutError();
    explicit TimeoutError(const std::string& message) : DmtpError(message) {}
};

class OperationCanceled : public DmtpError {
public:
    OperationCanceled();
    explicit OperationCanceled(const std::string& message) : DmtpError(message) {}
};

// A cancelled task: derived from OperationCanceled, yet not reported as a cancellation.
class TaskCanceled : public OperationCanceled {
public:
    TaskCanceled() = default;
    explicit TaskCanceled(const std::string& message) : OperationCanceled(message) {}
};

class TokenVerifyException : public DmtpError {
public:
    explicit TokenVerifyException(const std::string& message) : DmtpError(message) {}
    // Carries the Metadata of the peer's refusal.
    TokenVerifyException(const std::string& message, std::shared_ptr<const dmtp::Metadata> metadata)
        : DmtpError(message), Metadata(std::move(metadata)) {}

    std::shared_ptr<const dmtp::Metadata> Metadata;
};

class NotConnectedError : public DmtpError {
public:
    NotConnectedError();
    explicit NotConnectedError(const std::string& message) : DmtpError(message) {}
};

class ArgumentError : public DmtpError {
public:
    explicit ArgumentError(const std::string& message) : DmtpError(message) {}
};

class ArgumentOutOfRange : public ArgumentError {
public:
    explicit ArgumentOutOfRange(const std::string& message) : ArgumentError(message) {}
};

class ArgumentNull : public ArgumentError {
public:
    // The message is the ArgumentIsNull text naming the parameter.
    static ArgumentNull ForParameter(const std::string& name);
    explicit ArgumentNull(const std::string& message) : ArgumentError(message) {}
};

class DuplicateKey : public ArgumentError {
public:
    explicit DuplicateKey(const std::string& message) : ArgumentError(message) {}
};

class ObjectDisposed : public DmtpError {
public:
    // The message is the ObjectDisposed text with the type name and an identifying hash.
    ObjectDisposed(const std::string& typeName, const void* object);
};

class InvalidEnum : public DmtpError {
public:
    InvalidEnum(const std::string& enumName, long long value);
};

class NotSupported : public DmtpError {
public:
    explicit NotSupported(const std::string& message) : DmtpError(message) {}
};

// Out-of-range errors with the ValueLessThan / ValueMoreThan texts.
ArgumentOutOfRange ValueLessThanError(const std::string& name, long long value, long long bound);
ArgumentOutOfRange ValueMoreThanError(const std::string& name, long long value, long long bound);

} // namespace pelmo::dmtp
