/*
 * Lets a test drive the main view by hand: it swaps pages and reports feedback runs and sign-in
 * requests through signals.
 */
#include "FakeMainViewModel.h"

namespace PelmoTest {

FakeMainViewModel::FakeMainViewModel(QObject* parent)
    : QObject(parent), menus_(new Pelmo::ViewModels::MenuViewModel(&bus_, this)),
      feedback_(new Pelmo::Mvvm::Command(
          [this](const QVariant&) {
              ++feedbackRuns_;
              emit feedbackRunsChanged();
          },
          {}, this)) {}

void FakeMainViewModel::setIsCollapsed(bool value) {
    if (value == isCollapsed_)
        return;
    isCollapsed_ = value;
    emit IsCollapsedChanged();
}

void FakeMainViewModel::ShowLogin(const QString& page) {
    loginRequests_.append(page);
    emit loginRequestsChanged();
}

void FakeMainViewModel::setContent(QObject* page) {
    QObject* previous = content_;
    if (page)
        page->setParent(this);
    content_ = page;
    emit ContentChanged();
    // The old page outlives ContentChanged, so bindings can move to the new page before it is
    // deleted; passing null just removes the page.
    if (previous)
        previous->deleteLater();
}

} // namespace PelmoTest
