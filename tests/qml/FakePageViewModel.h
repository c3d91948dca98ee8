#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace PelmoTest {

// A page view model as the page host sees it: activation counts and the toast manager.
class FakePageViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* ToastManager MEMBER toastManager_ NOTIFY ToastManagerChanged)
    Q_PROPERTY(int activations MEMBER activations_ NOTIFY countsChanged)
    Q_PROPERTY(int deactivations MEMBER deactivations_ NOTIFY countsChanged)

public:
    using QObject::QObject;

    Q_INVOKABLE void Activate() {
        ++activations_;
        emit countsChanged();
    }
    Q_INVOKABLE void Deactivate() {
        ++deactivations_;
        emit countsChanged();
    }

signals:
    void ToastManagerChanged();
    void countsChanged();

private:
    QObject* toastManager_ = nullptr;
    int activations_ = 0;
    int deactivations_ = 0;
};

// A view model without a page.
class ViewModelProbeViewModel : public FakePageViewModel {
    Q_OBJECT
    QML_ELEMENT
public:
    using FakePageViewModel::FakePageViewModel;
};

} // namespace PelmoTest
