/*
 * Turns an exception pointer into readable text and writes it to spdlog's default logger. A null
 * pointer gives an empty description, and logError then writes the message alone.
 */
#include "Logging/LogError.h"

#include <spdlog/spdlog.h>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

namespace Pelmo::Services {

namespace {

std::string demangle(const char* name) {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, so std::free must release it, not delete.
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                    std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

} // namespace

std::string describeException(std::exception_ptr error) {
    if (!error)
        return {};
    try {
        // An exception_ptr cannot be inspected directly; rethrowing it lets the catch clauses sort
        // it by type.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return demangle(typeid(e).name()) + ": " + e.what();
    } catch (...) {
        return "unknown exception";
    }
}

void logError(std::string_view message, std::exception_ptr error) {
    if (error)
        spdlog::error("{}\n{}", message, describeException(error));
    else
        spdlog::error("{}", message);
}

} // namespace Pelmo::Services
