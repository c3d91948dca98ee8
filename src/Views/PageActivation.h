#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace Pelmo::Views {

// What the page host does to a page view model around its view's life, done through the
// view model's meta-object: a script lookup of a member that one kind of page lacks must not
// decide what a later page of another kind receives.
class PageActivation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Hands `toastManager` to a view model with a writable ToastManager property, then runs
    // its Activate() when it has one. Returns whether the view model took the manager.
    Q_INVOKABLE bool activate(QObject* viewModel, QObject* toastManager) const;
    // Runs the view model's Deactivate() when it has one.
    Q_INVOKABLE void deactivate(QObject* viewModel) const;
};

} // namespace Pelmo::Views
