/*
 * Reaches a page's optional members by name through its meta-object, so a page without them is
 * simply passed over.
 */
#include "Views/PageActivation.h"

#include "Logging/LogError.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QVariant>

namespace Pelmo::Views {

namespace {

void invokeIfPresent(QObject* viewModel, const char* signature) {
    if (!viewModel)
        return;
    const int index = viewModel->metaObject()->indexOfMethod(signature);
    if (index < 0)
        return;
    // A page's exception ends here in the log, and does not travel on into the caller that is
    // switching pages.
    try {
        viewModel->metaObject()->method(index).invoke(viewModel);
    } catch (...) {
        Services::logError(std::string("A page's ") + signature + " failed");
    }
}

} // namespace

bool PageActivation::activate(QObject* viewModel, QObject* toastManager) const {
    if (!viewModel)
        return false;
    bool took = false;
    const int index = viewModel->metaObject()->indexOfProperty("ToastManager");
    if (index >= 0 && toastManager) {
        const QMetaProperty property = viewModel->metaObject()->property(index);
        took = property.isWritable() && property.write(viewModel, QVariant::fromValue(toastManager));
    }
    // Runs after the property is written, so that Activate() can already use the manager, and runs
    // even when none was taken.
    invokeIfPresent(viewModel, "Activate()");
    return took;
}

void PageActivation::deactivate(QObject* viewModel) const {
    invokeIfPresent(viewModel, "Deactivate()");
}

} // namespace Pelmo::Views
