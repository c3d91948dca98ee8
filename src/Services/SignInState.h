#pragma once

#include "Models/MorvaClientLoginResultVo.h"
#include "Services/SignInIdentity.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace Pelmo::Services {

// Who is signed in, and what the sign-in requests say about this computer. The application
// makes one and hands it to the main view model, the pages and the REST client; tests make
// their own. It lives on the UI thread and locks nothing.
class SignInState : public SignInIdentity {
public:
    // The last finished sign-in; absent until one succeeds. Its token signs the REST calls.
    std::optional<Models::MorvaClientLoginResultVo> loginResult;
    // The local IPv4 addresses found by the last network check.
    QStringList myIps;
    // The address and operating-system description that the sign-in requests carry.
    QString desktopIp = QStringLiteral("");
    QString os = QStringLiteral("");

    std::optional<QString> signedInToken() const override;
    QString osDescription() const override { return os; }
    QString localAddress() const override { return desktopIp; }
};

} // namespace Pelmo::Services
