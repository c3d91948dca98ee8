#pragma once

#include "dmtp/codec/texts/ResultCode.h"

#include <exception>
#include <string>

namespace pelmo::dmtp {

// An outcome by value. The ready-made values read the current language when asked for.
struct Result {
    ResultCode Code = ResultCode::Default;
    std::string Message;

    static Result Success();
    static Result Default();
    static Result Disposed();
    static Result Failure();
    static Result Overtime();
    static Result Canceled();

    // Canceled only for exactly an OperationCanceled (not a type derived from it), otherwise
    // Exception; the message is the error's message.
    static Result FromException(const std::exception& error);
    static Result FromException(const std::exception_ptr& error);
    static Result FromMessage(std::string message) { return {ResultCode::Exception, std::move(message)}; }

    bool IsSuccess() const { return Code == ResultCode::Success; }
    std::string ToString() const;

    friend bool operator==(const Result&, const Result&) = default;
};

} // namespace pelmo::dmtp
