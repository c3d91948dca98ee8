/*
 * Exercises the holders through which view models reach toasts, notifications and dialogs that
 * belong to a window. A holder starts empty, accepts an object that offers the right interface,
 * and forgets it when the object is replaced or destroyed. Showing through an empty holder returns
 * false and has no other effect. Recorders and a scripted host take the place of real windows.
 */
#include "Mvvm/NotificationSink.h"
#include "Mvvm/SinkHolder.h"
#include "Mvvm/ToastSink.h"
#include "support/Mvvm/NoticeRecorder.h"
#include "support/Mvvm/ScriptedDialogHost.h"

#include <gtest/gtest.h>

#include <QCoroTask>

using namespace Pelmo::Mvvm;
using namespace std::chrono_literals;

TEST(MvvmNoticeSink, NothingIsShownUntilAViewHandsItsManagerOver) {
    SinkHolder<ToastSink> toasts;
    SinkHolder<NotificationSink> notifications;
    const Notice busToast{.text = QStringLiteral("已启用开机启动"),
                          .duration = Notice::kBusToastDuration,
                          .showIcon = true,
                          .showClose = true};

    EXPECT_FALSE(toasts.show(busToast)); // dropped silently
    EXPECT_FALSE(toasts);

    auto* manager = new NoticeRecorder;
    EXPECT_TRUE(toasts.set(manager));
    EXPECT_FALSE(toasts.set(manager)); // same manager: no change to notify
    // One recorder serves both holders, so the toast and the notification land in the same list in
    // the order shown.
    EXPECT_TRUE(notifications.set(manager));
    EXPECT_TRUE(toasts.show(busToast));
    EXPECT_TRUE(notifications.show(Notice{.text = QStringLiteral("x"), .kind = NoticeKind::Error}));
    ASSERT_EQ(manager->shown().size(), 2);
    EXPECT_EQ(manager->shown()[0], busToast);
    EXPECT_EQ(manager->shown()[0].effectiveDuration(), 10s);
    // This notice named no duration, so it falls back to 3 seconds, while the toast above carries
    // the 10 seconds of its constant.
    EXPECT_EQ(manager->shown()[1].effectiveDuration(), 3s);

    delete manager; // the window went away: the holder must not show through a dangling pointer
    EXPECT_FALSE(toasts.show(busToast));
    EXPECT_EQ(toasts.object(), nullptr);
}

TEST(MvvmNoticeSink, AnObjectThatIsNoManagerIsRefused) {
    SinkHolder<ToastSink> toasts;
    QObject notAManager;
    EXPECT_FALSE(toasts.set(&notAManager));
    EXPECT_EQ(toasts.object(), nullptr);

    NoticeRecorder manager;
    toasts.set(&manager);
    // The result tells whether the held object changed, not whether the new one was accepted. The
    // same refusal returned false earlier because the holder was already empty.
    EXPECT_TRUE(toasts.set(&notAManager)); // handing over a wrong object lets the old one go
    EXPECT_FALSE(toasts.show(Notice{.text = QStringLiteral("t")}));
    EXPECT_TRUE(manager.shown().isEmpty());
}

TEST(MvvmNoticeSink, DialogHostHandsTheDialogsResultToTheAwaitingCaller) {
    SinkHolder<DialogHost> dialogs;
    ScriptedDialogHost host;
    ASSERT_TRUE(dialogs.set(&host));
    QObject viewModel;

    // The request is recorded before anyone awaits the task, so the test can inspect it and close
    // the dialog afterwards.
    auto pending = dialogs.get()->show(QStringLiteral("请登录"), &viewModel, DialogOptions::blocking());
    ASSERT_EQ(host.requests().size(), 1);
    EXPECT_EQ(host.requests()[0].title, QStringLiteral("请登录"));
    EXPECT_EQ(host.requests()[0].viewModel, &viewModel);
    EXPECT_EQ(host.requests()[0].options,
              (DialogOptions{.showCloseButton = false, .closeOnClickOutside = false}));
    EXPECT_EQ(host.openCount(), 1);

    host.close(QVariant(true));
    const std::optional<QVariant> result = QCoro::waitFor(pending);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->toBool());

    // An empty optional means that no answer was given, which differs from an answer that holds
    // false.
    host.answerImmediately(std::nullopt); // closed without a result
    EXPECT_FALSE(QCoro::waitFor(dialogs.get()->show(QStringLiteral("t"), &viewModel, {})).has_value());
}
