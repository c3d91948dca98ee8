#pragma once

#include <cstdint>

namespace pelmo::dmtp {

// What the wait handle pool needs of a request or answer: its correlation number.
class IWaitResult {
public:
    virtual ~IWaitResult() = default;
    virtual std::int32_t GetSign() const = 0;
    virtual void SetSign(std::int32_t sign) = 0;
};

} // namespace pelmo::dmtp
