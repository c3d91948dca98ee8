#pragma once

#include <QObject>

namespace Pelmo::ViewModels {

// The received-scans page. For now only its identity: navigation creates one per visit.
class ScanViewViewModel : public QObject {
    Q_OBJECT

public:
    explicit ScanViewViewModel(QObject* parent = nullptr);
};

} // namespace Pelmo::ViewModels
