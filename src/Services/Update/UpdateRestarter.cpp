/*
 * Keeps one restarter for the whole process, created on first use as a plain detached start and
 * replaceable through setCurrent; the default asynchronous form runs the blocking one inside a
 * coroutine.
 */
#include "Services/Update/UpdateRestarter.h"

#include <QProcess>

namespace Pelmo::Services {

namespace {

class DetachedStart final : public UpdateRestarter {
public:
    bool restart(const QString& program, const QStringList& arguments) override {
        return QProcess::startDetached(program, arguments);
    }
};

std::shared_ptr<UpdateRestarter>& storage() {
    static std::shared_ptr<UpdateRestarter> restarter = std::make_shared<DetachedStart>();
    return restarter;
}

} // namespace

QCoro::Task<bool> UpdateRestarter::restartAsync(QString program, QStringList arguments) {
    co_return restart(program, arguments);
}

std::shared_ptr<UpdateRestarter> UpdateRestarter::current() {
    return storage();
}

void UpdateRestarter::setCurrent(std::shared_ptr<UpdateRestarter> restarter) {
    // A null argument brings the detached start back, so current() never hands out null.
    storage() = restarter ? std::move(restarter) : std::make_shared<DetachedStart>();
}

} // namespace Pelmo::Services
