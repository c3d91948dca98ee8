/*
 * Checks how notices share a limited number of places: which ones are shown, which wait, and what
 * lets a waiting one move up. Notices enter through show, on the manager itself or on its sink
 * interface, and are read back as variant maps from items. A place opens when a notice is closed
 * by id, when its duration runs out, or when the limit is raised.
 */
#include "Views/ToastManager.h"
#include "Views/WindowNotificationManager.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace Pelmo::Views {
namespace {

using namespace std::chrono_literals;

QStringList shownTexts(const NoticeQueue& queue) {
    QStringList texts;
    for (const QVariant& item : queue.items())
        texts << item.toMap().value(QStringLiteral("text")).toString();
    return texts;
}

// The default of 60s far outlasts a test, so such a notice does not time out while the queue is
// being checked.
Mvvm::Notice notice(const QString& text, std::chrono::milliseconds duration = 60s) {
    return Mvvm::Notice{
        .text = text, .kind = Mvvm::NoticeKind::Error, .duration = duration, .styleClass = "Light"};
}

TEST(NoticeQueueTest, AFourthNoticeWaitsUntilOneOfTheThreeCloses) {
    WindowNotificationManager manager;
    Mvvm::NotificationSink& sink = manager;
    for (const char* text : {"a", "b", "c", "d"})
        sink.show(notice(QString::fromLatin1(text)));
    EXPECT_EQ(shownTexts(manager), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(manager.waitingCount(), 1);

    // The id is read while the notice is still shown; passing it again after the close must leave
    // b, c and d untouched.
    const int first = manager.items().front().toMap().value("id").toInt();
    manager.close(first);
    EXPECT_EQ(shownTexts(manager), (QStringList{"b", "c", "d"}));
    EXPECT_EQ(manager.waitingCount(), 0);
    manager.close(first); // already gone
    EXPECT_EQ(manager.items().size(), 3);

    const QVariantMap shown = manager.items().back().toMap();
    EXPECT_EQ(shown.value("kind").toString(), QStringLiteral("Error"));
    EXPECT_EQ(shown.value("styleClass").toString(), QStringLiteral("Light"));
}

TEST(NoticeQueueTest, EachNoticeClosesAfterItsOwnDuration) {
    ToastManager manager;
    Mvvm::ToastSink& sink = manager;
    sink.show(notice("short", 10ms));
    sink.show(notice("long"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.items().size() == 1; }, 2000));
    EXPECT_EQ(shownTexts(manager), QStringList{"long"});
}

TEST(NoticeQueueTest, ALowerLimitKeepsTheRestWaiting) {
    WindowNotificationManager manager;
    manager.setMaxItems(1);
    manager.show(notice("a"));
    manager.show(notice("b"));
    EXPECT_EQ(shownTexts(manager), QStringList{"a"});
    // Raising the limit must by itself move b up, with no close or further show to trigger it.
    manager.setMaxItems(3);
    EXPECT_EQ(shownTexts(manager), (QStringList{"a", "b"}));
}

} // namespace
} // namespace Pelmo::Views
