#pragma once

#include "Mvvm/Command.h"
#include "Mvvm/MessageBus.h"
#include "ViewModels/MenuViewModel.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace PelmoTest {

// The members of the main view model that the main view binds, with the real menu on a bus of
// its own; records the sign-ins the view asks for and lets a test put any page in Content.
class FakeMainViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* Menus READ menus CONSTANT)
    Q_PROPERTY(QObject* Content READ content NOTIFY ContentChanged)
    Q_PROPERTY(QString FooterText READ footerText NOTIFY IsCollapsedChanged)
    Q_PROPERTY(bool IsCollapsed READ isCollapsed WRITE setIsCollapsed NOTIFY IsCollapsedChanged)
    Q_PROPERTY(bool IsLogin MEMBER isLogin_ NOTIFY IsLoginChanged)
    Q_PROPERTY(QObject* NotificationManager MEMBER notificationManager_ NOTIFY NotificationManagerChanged)
    Q_PROPERTY(QObject* DialogHost MEMBER dialogHost_ NOTIFY DialogHostChanged)
    Q_PROPERTY(QObject* Feedback READ feedback CONSTANT)
    Q_PROPERTY(QStringList loginRequests MEMBER loginRequests_ NOTIFY loginRequestsChanged)
    Q_PROPERTY(int feedbackRuns MEMBER feedbackRuns_ NOTIFY feedbackRunsChanged)

public:
    explicit FakeMainViewModel(QObject* parent = nullptr);

    QObject* menus() const { return menus_; }
    QObject* content() const { return content_; }
    QString footerText() const { return isCollapsed_ ? QString() : QStringLiteral("反馈"); }
    bool isCollapsed() const { return isCollapsed_; }
    void setIsCollapsed(bool value);
    QObject* feedback() const { return feedback_; }

    Q_INVOKABLE void ShowLogin(const QString& page);
    // Takes `page` over (a page view model made by the test) and shows it.
    Q_INVOKABLE void setContent(QObject* page);

signals:
    void ContentChanged();
    void IsCollapsedChanged();
    void IsLoginChanged();
    void NotificationManagerChanged();
    void DialogHostChanged();
    void loginRequestsChanged();
    void feedbackRunsChanged();

private:
    Pelmo::Mvvm::MessageBus bus_;
    Pelmo::ViewModels::MenuViewModel* menus_;
    Pelmo::Mvvm::Command* feedback_;
    QPointer<QObject> content_;
    bool isCollapsed_ = false;
    bool isLogin_ = false;
    QObject* notificationManager_ = nullptr;
    QObject* dialogHost_ = nullptr;
    QStringList loginRequests_;
    int feedbackRuns_ = 0;
};

} // namespace PelmoTest
