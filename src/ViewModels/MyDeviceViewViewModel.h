#pragma once

#include <QObject>

namespace Pelmo::ViewModels {

// The bound-computers page. For now only its identity: navigation creates one per visit.
class MyDeviceViewViewModel : public QObject {
    Q_OBJECT

public:
    explicit MyDeviceViewViewModel(QObject* parent = nullptr);
};

} // namespace Pelmo::ViewModels
