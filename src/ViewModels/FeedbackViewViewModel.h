#pragma once

#include <QObject>

namespace Pelmo::ViewModels {

// The feedback page, opened by the button under the menu; it needs no sign-in.
class FeedbackViewViewModel : public QObject {
    Q_OBJECT

public:
    explicit FeedbackViewViewModel(QObject* parent = nullptr);
};

} // namespace Pelmo::ViewModels
