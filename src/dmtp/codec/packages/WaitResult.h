#pragma once

#include "dmtp/codec/packages/IWaitResult.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelmo::dmtp {

// Base of the JSON bodies that are correlated by Sign.
class WaitResult : public IWaitResult {
public:
    std::optional<std::string> Message;
    std::int32_t Sign = 0;
    // A DmtpStatus as its byte value.
    std::uint8_t Status = 0;

    std::int32_t GetSign() const override { return Sign; }
    void SetSign(std::int32_t sign) override { Sign = sign; }
};

} // namespace pelmo::dmtp
