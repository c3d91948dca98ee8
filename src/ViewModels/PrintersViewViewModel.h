#pragma once

#include <QObject>

namespace Pelmo::ViewModels {

// The printers page. For now only its identity: navigation creates one per visit.
class PrintersViewViewModel : public QObject {
    Q_OBJECT

public:
    explicit PrintersViewViewModel(QObject* parent = nullptr);
};

} // namespace Pelmo::ViewModels
