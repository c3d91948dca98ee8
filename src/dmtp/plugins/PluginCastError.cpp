/*
 * Words the error of a failed conversion with the readable names of both types.
 */
#include "dmtp/plugins/PluginCastError.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace pelmo::dmtp {

namespace {

std::string ReadableTypeName(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so it must be released with free, not
    // delete.
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    // If demangling fails, the mangled name still identifies the type.
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

} // namespace

PluginCastError::PluginCastError(const std::type_info& from, const std::type_info& to)
    : DmtpError("Unable to cast object of type '" + ReadableTypeName(from) + "' to type '" +
                ReadableTypeName(to) + "'.") {}

} // namespace pelmo::dmtp
