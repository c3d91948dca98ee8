/*
 * Covers three desktop services: opening addresses and folders, reading the clipboard and listing
 * network interfaces. The recording opener keeps what passed the checks instead of launching it,
 * so refusals show as a false result and a missing record. The clipboard and interface readers run
 * against the real system and therefore allow for machines that lack a clipboard or a loopback
 * interface named lo.
 */
#include "Platform/DesktopUrlOpener.h"
#include "Platform/QtClipboardReader.h"
#include "Platform/QtNetworkInterfaceProvider.h"
#include "support/Platform/FakeClipboardReader.h"
#include "support/Platform/RecordingUrlOpener.h"

#include "app/LogCapture.h"
#include "app/Platform/PlatformTestEnvironment.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QNetworkInterface>

using namespace Pelmo::Platform;

TEST(PlatformUrlOpener, OnlyWebAddressesAndTheOwnSchemeAreOpened) {
    // The scheme decides first, and QUrl lower-cases it, so HTTPS passes like https. A web address
    // also needs a host and must carry no user or password.
    const std::pair<const char*, bool> cases[] = {
        {"https://open.example.invalid/connect/qrconnect?appid=wx&state=abc#wechat_redirect", true},
        {"http://127.0.0.1:8080/help/add-printer-mac.html", true},
        {"HTTPS://www.example.invalid/", true},
        {"pelmo://login?code=A&state=S", true},
        {"file:///etc/passwd", false},
        {"smb://10.0.0.5/Office", false},
        {"javascript:alert(1)", false},
        {"x-apple.systempreferences:com.apple.LoginItems-Settings.extension", false},
        {"https://", false},                         // no host
        {"https://user:pw@example.invalid/", false}, // credentials in the address
        {"/relative/path", false},
        {"", false},
    };
    LogCapture log;
    RecordingUrlOpener opener;
    for (const auto& [text, allowed] : cases) {
        const QUrl url(QString::fromUtf8(text));
        EXPECT_EQ(opener.open(url), allowed) << text;
    }
    // Four rows are marked true; the refused ones must leave no record.
    EXPECT_EQ(opener.opened().size(), 4);
    EXPECT_TRUE(log.contains("Refused to open an address of scheme \"file\""));
    EXPECT_FALSE(log.contains("passwd")); // addresses carry codes: never logged whole

    // 24 characters of prefix and 9000 letters make 9024. Scheme and host are fine, so the length
    // alone is the reason for the refusal.
    const QUrl huge(QStringLiteral("https://example.invalid/") + QString(9000, QLatin1Char('a')));
    EXPECT_FALSE(opener.open(huge));

    // An address that passes the checks still gives false when the opening itself fails, so true
    // means more than allowed.
    opener.setSucceeds(false);
    EXPECT_FALSE(opener.open(QUrl(QStringLiteral("https://example.invalid/"))));
}

TEST(PlatformUrlOpener, OpensOnlyExistingFolders) {
    PlatformTestEnvironment env;
    RecordingUrlOpener opener;
    const QString folder = env.home() + "/Documents/Pelmo";
    QDir().mkpath(folder);
    const QString file = env.write(env.home() + "/run-me.desktop", "[Desktop Entry]\n");

    // The detour through the parent is resolved before opening: the record at the end holds the
    // plain folder path. The four calls after it are refused for a file, a missing folder, a
    // relative path and an empty one.
    EXPECT_TRUE(opener.openFolder(folder + "/../Pelmo"));
    EXPECT_FALSE(opener.openFolder(file));
    EXPECT_FALSE(opener.openFolder(env.home() + "/missing"));
    EXPECT_FALSE(opener.openFolder("Documents"));
    EXPECT_FALSE(opener.openFolder({}));
    ASSERT_EQ(opener.opened().size(), 1);
    EXPECT_EQ(opener.opened()[0], QUrl::fromLocalFile(folder));
}

TEST(PlatformClipboard, TextIsReadAndBounded) {
    QGuiApplication::clipboard()->setText(QStringLiteral("pelmo://login?code=A&state=S"));
    QtClipboardReader reader;
    const auto text = reader.text();
    // A missing value and an empty text are different results, and an empty clipboard must still
    // give a value.
    ASSERT_TRUE(text.has_value());
    // The offscreen platform may keep no clipboard; when it does, the text comes back.
    if (!text->isEmpty()) {
        EXPECT_EQ(*text, QStringLiteral("pelmo://login?code=A&state=S"));
    }

    FakeClipboardReader fake;
    EXPECT_EQ(fake.text(), QString());
    fake.setText(QStringLiteral("x"));
    EXPECT_EQ(fake.text(), QStringLiteral("x"));
    // One character over the limit gives an empty text, not a shortened one, so no caller ever
    // acts on a cut-off address.
    fake.setText(QString(ClipboardReader::kMaxTextLength + 1, QLatin1Char('x')));
    EXPECT_EQ(fake.text(), QString());
    fake.setText(std::nullopt);
    EXPECT_EQ(fake.text(), std::nullopt);
    // Each of the four text() calls on the fake counts as a read, including the one that gave no
    // value.
    EXPECT_EQ(fake.reads(), 4);
}

TEST(PlatformNetworkInterfaces, QtProviderDescribesTheSystemsInterfaces) {
    QtNetworkInterfaceProvider provider;
    const auto interfaces = provider.interfaces();
    const auto system = QNetworkInterface::allInterfaces();
    // Fatal because the loop indexes both lists by the same position.
    ASSERT_EQ(interfaces.size(), system.size());
    for (qsizetype i = 0; i < interfaces.size(); ++i) {
        EXPECT_EQ(interfaces[i].name, system[i].name()); // the system's order is kept
        for (const QHostAddress& address : interfaces[i].ipv4Addresses)
            EXPECT_EQ(address.protocol(), QAbstractSocket::IPv4Protocol);
    }

    const QNetworkInterface lo = QNetworkInterface::interfaceFromName(QStringLiteral("lo"));
    // Skipping ends the test here, after the checks on the listed interfaces have already run.
    if (!lo.isValid())
        GTEST_SKIP() << "no loopback interface named lo";
    const NetworkInterfaceInfo info = QtNetworkInterfaceProvider::describe(lo);
    EXPECT_EQ(info.name, QStringLiteral("lo"));
    EXPECT_TRUE(info.isLoopback);
    EXPECT_TRUE(info.isUp);
    EXPECT_TRUE(info.ipv4Addresses.contains(QHostAddress(QHostAddress::LocalHost)));
    // Loopback often has an IPv6 address as well; it must not slip into the IPv4 list.
    for (const QHostAddress& address : info.ipv4Addresses)
        EXPECT_NE(address.protocol(), QAbstractSocket::IPv6Protocol);
}
