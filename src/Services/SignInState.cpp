/*
 * Gives the token of the stored sign-in result, if there is one.
 */
#include "Services/SignInState.h"

namespace Pelmo::Services {

std::optional<QString> SignInState::signedInToken() const {
    if (!loginResult)
        return std::nullopt;
    return loginResult->token;
}

} // namespace Pelmo::Services
