#pragma once

#include "dmtp/codec/texts/DmtpErrors.h"

#include <string>
#include <typeinfo>

namespace pelmo::dmtp {

// A chain entry was given a sender or arguments of another type than its handler takes.
class PluginCastError : public DmtpError {
public:
    PluginCastError(const std::type_info& from, const std::type_info& to);
};

} // namespace pelmo::dmtp
