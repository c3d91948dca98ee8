#pragma once

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>

namespace Pelmo::Services {

// Starts the freshly applied release in place of this process. Returns whether the new copy
// runs (the program's own restarter also waits for it to confirm a healthy start); on true
// this process must end at once, on false it keeps running as it was.
class UpdateRestarter {
public:
    virtual ~UpdateRestarter() = default;
    // Blocking; for the start-up, before any window exists.
    virtual bool restart(const QString& program, const QStringList& arguments) = 0;
    // The same without holding the calling thread (the UI thread) while the new copy starts.
    virtual QCoro::Task<bool> restartAsync(QString program, QStringList arguments);

    // The restarter of this process: the program installs one that hands over its
    // single-instance lock; until then the new copy is only started.
    static std::shared_ptr<UpdateRestarter> current();
    static void setCurrent(std::shared_ptr<UpdateRestarter> restarter);
};

} // namespace Pelmo::Services
