#pragma once

#include "Services/UpdateRestarter.h"

#include <functional>

namespace Pelmo {

// The restart of the first instance after an update: hands over the single-instance lock and
// the instance pipe to the new copy, and takes them back when it cannot be started.
class ProcessRestarter final : public Services::UpdateRestarter {
public:
    using Starter = std::function<bool(const QString&, const QStringList&)>;

    // `start` replaces QProcess::startDetached (tests).
    explicit ProcessRestarter(Starter start = {});

    bool restart(const QString& program, const QStringList& arguments) override;

private:
    Starter start_;
};

} // namespace Pelmo
