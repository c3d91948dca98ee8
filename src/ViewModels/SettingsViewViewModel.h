#pragma once

#include <QObject>

namespace Pelmo::ViewModels {

// The settings page. For now only its identity: navigation creates one per visit.
class SettingsViewViewModel : public QObject {
    Q_OBJECT

public:
    explicit SettingsViewViewModel(QObject* parent = nullptr);
};

} // namespace Pelmo::ViewModels
