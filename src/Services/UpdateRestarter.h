#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace Pelmo::Services {

// Starts the freshly applied release in place of this process. Returns whether the new copy
// started; on true this process must end at once, on false it keeps running as it was.
class UpdateRestarter {
public:
    virtual ~UpdateRestarter() = default;
    virtual bool restart(const QString& program, const QStringList& arguments) = 0;

    // The restarter of this process: the program installs one that hands over its
    // single-instance lock; until then the new copy is only started.
    static std::shared_ptr<UpdateRestarter> current();
    static void setCurrent(std::shared_ptr<UpdateRestarter> restarter);
};

} // namespace Pelmo::Services
