#pragma once

#include <QObject>

namespace Pelmo::ViewModels {

// The pending print jobs page. For now only its identity: navigation creates one per visit.
class PendingFileViewViewModel : public QObject {
    Q_OBJECT

public:
    explicit PendingFileViewViewModel(QObject* parent = nullptr);
};

} // namespace Pelmo::ViewModels
