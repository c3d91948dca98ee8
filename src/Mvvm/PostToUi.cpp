#include "Mvvm/PostToUi.h"

#include "Logging/LogError.h"

namespace Pelmo::Mvvm::detail {

void runPosted(const std::function<void()>& fn) noexcept {
    try {
        if (fn)
            fn();
    } catch (...) {
        try {
            Services::logError("Posted call failed");
        } catch (...) {
            // The logger itself failed; there is nowhere left to report to.
        }
    }
}

} // namespace Pelmo::Mvvm::detail
