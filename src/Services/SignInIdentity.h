#pragma once

#include <QString>

#include <optional>

namespace Pelmo::Services {

// What the REST client needs to know of the sign-in: the token the cancel calls carry and
// what the sign-in requests say about this computer.
class SignInIdentity {
public:
    virtual ~SignInIdentity() = default;

    // The token of the finished sign-in; none while nobody is signed in.
    virtual std::optional<QString> signedInToken() const = 0;
    // The sign-in requests' `os` and `ip` members.
    virtual QString osDescription() const = 0;
    virtual QString localAddress() const = 0;
};

} // namespace Pelmo::Services
