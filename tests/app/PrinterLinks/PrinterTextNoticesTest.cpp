#include "app/LogCapture.h"

#include "PrinterLinks/PrinterTextNotices.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include <deque>
#include <thread>

using Pelmo::Mvvm::Notice;
using Pelmo::PrinterLinks::PrinterTextNotices;

namespace {

// Stands in for the window: keeps the notices it took until the test closes them.
struct NoticeWindow {
    std::deque<Notice> held;
    QStringList everShown;
    bool present = true;

    bool take(const Notice& notice) {
        everShown << notice.text;
        if (!present)
            return false;
        held.push_back(notice);
        return true;
    }
    void closeOldest() { held.pop_front(); }
};

void deliverPosted() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
}

} // namespace

TEST(PrinterTextNotices, AFloodKeepsThreeWithTheWindowAndMergesTheRestIntoOneCountedNotice) {
    LogCapture log;
    NoticeWindow window;
    const auto notices =
        PrinterTextNotices::create("127.0.0.5", [&](const Notice& n) { return window.take(n); });

    // The link's thread sends 2000 texts before the window had a chance to show any.
    std::thread link([&] {
        for (int i = 0; i < 2000; ++i)
            notices->offer(QStringLiteral("text %1").arg(i));
    });
    link.join();
    deliverPosted();
    EXPECT_EQ(window.everShown, (QStringList{"text 0", "text 1", "text 2"}));
    EXPECT_EQ(log.text(), "");

    // One place frees: the 1997 texts that waited become one notice, and the count is logged.
    window.closeOldest();
    deliverPosted();
    ASSERT_EQ(window.everShown.size(), 4);
    EXPECT_EQ(window.everShown.back(), QStringLiteral("还有1997条消息"));
    EXPECT_EQ(log.text(), "[info] 1997 more messages of printer 127.0.0.5 were shown as one notification\n");

    // The window is full again (two texts and the count): the next text waits as a count too.
    notices->offer(QStringLiteral("late"));
    deliverPosted();
    EXPECT_EQ(window.everShown.size(), 4);
    window.held.clear();
    deliverPosted();
    EXPECT_EQ(window.everShown.back(), QStringLiteral("还有1条消息"));
    window.held.clear();
    deliverPosted();

    // With every place free, texts are shown as they come.
    notices->offer(QStringLiteral("a"));
    notices->offer(QStringLiteral("b"));
    deliverPosted();
    EXPECT_EQ(window.everShown.mid(5), (QStringList{"a", "b"}));
}

TEST(PrinterTextNotices, WithoutAWindowNothingPilesUpAndPrintersAreCountedApart) {
    NoticeWindow window;
    window.present = false;
    const auto first =
        PrinterTextNotices::create("127.0.0.5", [&](const Notice& n) { return window.take(n); });
    const auto second =
        PrinterTextNotices::create("127.0.0.6", [&](const Notice& n) { return window.take(n); });
    for (int i = 0; i < 10; ++i)
        first->offer(QStringLiteral("x"));
    deliverPosted();
    deliverPosted();
    // Three texts and one count were offered to nobody; every place came back.
    EXPECT_EQ(window.everShown, (QStringList{"x", "x", "x", "还有7条消息"}));

    window.present = true;
    window.everShown.clear();
    for (int i = 0; i < 4; ++i)
        first->offer(QStringLiteral("f%1").arg(i));
    second->offer(QStringLiteral("s0"));
    deliverPosted();
    EXPECT_EQ(window.everShown, (QStringList{"f0", "f1", "f2", "s0"}));
}
