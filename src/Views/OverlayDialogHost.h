#pragma once

#include "Mvvm/DialogHost.h"
#include "Views/DialogCompletion.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <deque>
#include <memory>
#include <optional>

namespace Pelmo::Views {

// A window's modal overlay: one dialog at a time over the window's content, which blurs while
// IsModalOpen holds. A dialog ends when its view model raises RequestClose(sender, result),
// when the user dismisses it (only where its options allow), when its view model is
// destroyed, or when the host goes away. A dialog asked for while another is open waits.
class OverlayDialogHost : public QObject, public Mvvm::DialogHost {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(Pelmo::Mvvm::DialogHost)
    Q_PROPERTY(bool isModalOpen READ isModalOpen NOTIFY currentChanged)
    Q_PROPERTY(QString title READ title NOTIFY currentChanged)
    Q_PROPERTY(QObject* viewModel READ viewModel NOTIFY currentChanged)
    Q_PROPERTY(bool showCloseButton READ showCloseButton NOTIFY currentChanged)
    Q_PROPERTY(bool closeOnClickOutside READ closeOnClickOutside NOTIFY currentChanged)

public:
    explicit OverlayDialogHost(QObject* parent = nullptr);
    ~OverlayDialogHost() override;

    QCoro::Task<std::optional<QVariant>> show(QString title, QObject* viewModel,
                                              Mvvm::DialogOptions options) override;

    bool isModalOpen() const { return !queue_.empty(); }
    QString title() const;
    QObject* viewModel() const;
    bool showCloseButton() const;
    bool closeOnClickOutside() const;

    // The close button, a click outside or Escape: ends the dialog without a result, where
    // its options allow the gesture.
    Q_INVOKABLE void dismiss(bool clickOutside = false);

signals:
    void currentChanged();

private slots:
    void onRequestClose(QObject* sender, const QVariant& result);

private:
    struct Pending {
        QString title;
        QPointer<QObject> viewModel;
        Mvvm::DialogOptions options;
        std::shared_ptr<DialogCompletion> completion = std::make_shared<DialogCompletion>();
    };

    void finishCurrent(std::optional<QVariant> result);
    void present();

    std::deque<std::shared_ptr<Pending>> queue_;
    QMetaObject::Connection requestClose_;
    QMetaObject::Connection destroyed_;
};

} // namespace Pelmo::Views
