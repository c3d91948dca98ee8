#pragma once

#include "dmtp/async/CancellationToken.h"

namespace pelmo::dmtp {

// Owns cancellation: hands out tokens and cancels them all at once.
class CancellationSource {
public:
    CancellationSource();

    CancellationToken Token() const { return CancellationToken(state_); }
    bool IsCancellationRequested() const { return Token().IsCancellationRequested(); }
    // Runs every registered callback once; later calls do nothing.
    void Cancel();

private:
    std::shared_ptr<detail::CancellationState> state_;
};

} // namespace pelmo::dmtp
