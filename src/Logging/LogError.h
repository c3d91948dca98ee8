#pragma once

#include <exception>
#include <string>
#include <string_view>

// Every folder of the application may include this one; the functions keep the namespace of
// the services they were first written for, so their callers did not change.
namespace Pelmo::Services {

// Logs `message` at error level on the process-wide logger, followed on the next line by
// the exception's type and text when `error` holds one (the "{Exception}" part of a line).
void logError(std::string_view message, std::exception_ptr error = std::current_exception());

// The type and text of an exception, "type: what"; "unknown exception" for a non-std one.
std::string describeException(std::exception_ptr error);

} // namespace Pelmo::Services
