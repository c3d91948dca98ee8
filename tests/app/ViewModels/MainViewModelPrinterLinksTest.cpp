/*
 * Runs the main view model's printer links against simulated printers on loopback addresses, with
 * real connections and handshakes. A test starts the printers, stores a sign-in and connects; the
 * link controller then opens one link per host and keeps it in the shared client set under the
 * user's id. The outcome is read from both ends: the clients, logs and notices on this side, and
 * each simulator's record of connections, handshakes and closes on the other. Printer events
 * arrive on their own time, so the tests wait for a condition before they compare. The last tests
 * use the controller without the view model and run the program's exit in a child process.
 */
#include "app/PrinterLinks/PrinterLinksFixture.h"

#include "Core/App.h"
#include "PrinterLinks/DmtpClientSet.h"
#include "PrinterLinks/PrinterLinkConfig.h"
#include "PrinterLinks/PrinterLinkController.h"
#include "SimSession.h"

#include <gmock/gmock.h>

#include <algorithm>

using Pelmo::Mvvm::NoticeKind;
using pelmo::printersim::HandshakeMode;
using pelmo::printersim::PrinterSimBehaviour;
using pelmo::printersim::SimRecord;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

using namespace std::chrono_literals;

// A connection counts from the moment it is made, before its handshake is answered; the tests with
// a slow printer rely on that.
int connectionsOf(pelmo::printersim::PrinterSimulator& printer) {
    return printer.Record().connections;
}

class PrinterLinks : public PrinterLinksFixture {};

TEST_F(PrinterLinks, ConnectsToEachListedPrinterInOrderAndNotToTheTopLevelAddress) {
    auto& first = startPrinter("127.0.0.5");
    auto& second = startPrinter("127.0.0.6");
    auto& topLevel = startPrinter("127.0.0.9");
    // The top-level address differs from both listed ones, so a link to it would show up in the
    // third printer's record. It serves only when the list is empty or absent.
    storeSignIn(42, "Zhang", "127.0.0.9", {{printer("127.0.0.5"), printer("127.0.0.6")}});
    LogCapture mainLog;

    connect();

    const auto clients = vm->clients();
    ASSERT_EQ(clients.size(), 2u);
    EXPECT_EQ(hostOf(clients[0]), "127.0.0.5");
    EXPECT_EQ(hostOf(clients[1]), "127.0.0.6");
    EXPECT_TRUE(clients[0]->Online());
    EXPECT_TRUE(clients[1]->Online());
    EXPECT_EQ(connectionsOf(first), 1);
    EXPECT_EQ(connectionsOf(second), 1);
    EXPECT_EQ(connectionsOf(topLevel), 0);
    EXPECT_TRUE(mainLog.contains("[info] start connect"));
    EXPECT_THAT(dmtpLog.text(), HasSubstr("连接成功"));
    EXPECT_THAT(notices.shown(), IsEmpty());
}

TEST_F(PrinterLinks, TheHandshakePresentsTheTokenAndExactlyTheUsersMetadata) {
    auto& only = startPrinter("127.0.0.5");
    storeSignIn(42, "Zhang", "127.0.0.5", std::vector<Pelmo::Models::PrinterItem>{});

    connect();

    ASSERT_EQ(vm->clients().size(), 1u);
    const SimRecord record = only.Record();
    ASSERT_EQ(record.handshakes.size(), 1u);
    // The body is compared as a whole, so an added field, a changed order or other indentation
    // fails the test. The numeric user id 42 travels as the string "42", and the unused fields are
    // still sent, as null or 0.
    EXPECT_EQ(record.handshakes[0].body,
              "{\n  \"Token\": \"abcd\",\n  \"Metadata\": {\n    \"mrva\": \"a\",\n    \"UserId\": \"42\",\n"
              "    \"UserName\": \"Zhang\"\n  },\n  \"Id\": null,\n  \"Message\": null,\n  \"Sign\": 0,\n"
              "  \"Status\": 0\n}");
    // The token never reaches a log.
    EXPECT_THAT(dmtpLog.text(), Not(HasSubstr(kToken)));
}

// The sign-in fields that decide which hosts are tried. An absent list (nullopt) and an empty one
// are separate inputs with the same result, and a user id of 0 stands for nobody signed in.
struct HostCase {
    std::string name;
    qint64 userId;
    QString printerIP;
    std::optional<std::vector<QString>> printers;
    int expectedLinks;
};

void PrintTo(const HostCase& c, std::ostream* os) {
    *os << c.name;
}

class HostChoice : public PrinterLinksFixture, public ::testing::WithParamInterface<HostCase> {};

TEST_P(HostChoice, OpensLinksOnlyForAUserWithATopLevelAddress) {
    auto& printer5 = startPrinter("127.0.0.5");
    std::optional<std::vector<Pelmo::Models::PrinterItem>> items;
    // Leaves items without a value for an absent list, so that it does not turn into an empty one.
    if (GetParam().printers) {
        items.emplace();
        for (const QString& address : *GetParam().printers)
            items->push_back(printer(address));
    }
    storeSignIn(GetParam().userId, "Zhang", GetParam().printerIP, items);

    connect();

    EXPECT_EQ(static_cast<int>(vm->clients().size()), GetParam().expectedLinks);
    EXPECT_EQ(connectionsOf(printer5), GetParam().expectedLinks);
    EXPECT_THAT(notices.shown(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    SignIns, HostChoice,
    ::testing::Values(HostCase{"EmptyListUsesTheTopLevelAddress", 42, "127.0.0.5", std::vector<QString>{}, 1},
                      HostCase{"AbsentListUsesTheTopLevelAddress", 42, "127.0.0.5", std::nullopt, 1},
                      HostCase{"PrintersButNoTopLevelAddress", 42, "", std::vector<QString>{"127.0.0.5"}, 0},
                      HostCase{"NoUser", 0, "127.0.0.5", std::vector<QString>{"127.0.0.5"}, 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(PrinterLinks, ARefusedConnectionIsOnlyLoggedASilentPrinterAlsoShownAndTheNextHostStillTried) {
    reservePort();
    PrinterSimBehaviour silent;
    silent.handshakeMode = HandshakeMode::Silent;
    startPrinter("127.0.0.6", silent);
    auto& working = startPrinter("127.0.0.7");
    storeSignIn(42, "Zhang", "127.0.0.5",
                {{printer("127.0.0.5"), printer("127.0.0.6"), printer("127.0.0.7")}});
    LogCapture mainLog;

    connect();

    // The two failures differ in wording as well as in the notice. A refusal is logged without
    // "扫描仪", and the check two lines down makes sure that it was not reported a second time in the
    // other form.
    EXPECT_TRUE(mainLog.contains("[error] 连接127.0.0.5失败\n"));
    EXPECT_TRUE(mainLog.contains("[error] 连接扫描仪127.0.0.6失败\n"));
    EXPECT_FALSE(mainLog.contains("连接扫描仪127.0.0.5"));
    ASSERT_EQ(notices.shown().size(), 1);
    EXPECT_EQ(notices.shown().front().text, QStringLiteral("连接扫描仪127.0.0.6失败: 不影响打印"));
    EXPECT_EQ(notices.shown().front().kind, NoticeKind::Information);
    EXPECT_EQ(notices.shown().front().effectiveDuration(), 3s);
    ASSERT_EQ(vm->clients().size(), 1u);
    EXPECT_EQ(hostOf(vm->clients().front()), "127.0.0.7");
    EXPECT_EQ(connectionsOf(working), 1);
    // The failed ones are kept too, for their reconnection and for disposal.
    EXPECT_EQ(clientSet->entries().size(), 3u);
}

TEST_F(PrinterLinks, AMalformedHandshakeAnswerFailsWithoutItsBodyReachingALog) {
    auto& broken = startPrinter("127.0.0.5");
    // Answers the handshake, flag 1, with JSON that breaks off after the token. The parser
    // therefore fails on a text holding the token, which is when an error message quoting its
    // input would carry it into a log.
    broken.SetFrameHandler(1, [](pelmo::printersim::SimSession& session, const pelmo::printersim::SimFrame&) {
        session.Send(2, "{\"Token\": \"abcd\", \"Metadata\": {\"UserId\": ");
    });
    storeSignIn(42, "Zhang", "127.0.0.5");
    LogCapture mainLog;

    connect();

    EXPECT_TRUE(mainLog.contains("[error] 连接扫描仪127.0.0.5失败\n"));
    EXPECT_EQ(notices.shown().size(), 1);
    EXPECT_FALSE(mainLog.contains(kToken));
    EXPECT_THAT(dmtpLog.text(), Not(HasSubstr(kToken)));
}

TEST_F(PrinterLinks, AnUnusableHostFailsAsAnyOtherError) {
    reservePort();
    storeSignIn(42, "Zhang", "bad host");
    LogCapture mainLog;

    connect();

    EXPECT_TRUE(mainLog.contains("[error] 连接扫描仪bad host失败\n"));
    ASSERT_EQ(notices.shown().size(), 1);
    EXPECT_EQ(notices.shown().front().text, QStringLiteral("连接扫描仪bad host失败: 不影响打印"));
    // No client is kept for a host that cannot be used, unlike a refused connection, whose client
    // stays in the set for its reconnection.
    EXPECT_THAT(clientSet->entries(), IsEmpty());
}

TEST_F(PrinterLinks, APlainMessageIsLoggedAndShownForThreeSecondsAsPlainTextCut) {
    auto& only = startPrinter("127.0.0.5");
    storeSignIn(42, "Zhang", "127.0.0.5");
    connect();
    ASSERT_EQ(vm->clients().size(), 1u);
    LogCapture mainLog;

    ASSERT_TRUE(only.SendFrame(25, "hello"));
    ASSERT_TRUE(waitUntil([&] { return notices.shown().size() == 1; }));
    EXPECT_TRUE(mainLog.contains("[info] 收到服务器回信，内容：hello\n"));
    EXPECT_EQ(notices.shown().front().text, QStringLiteral("hello"));
    EXPECT_EQ(notices.shown().front().kind, NoticeKind::Information);
    EXPECT_EQ(notices.shown().front().effectiveDuration(), 3s);

    // The log and the notice treat the same text differently. The notice stops after 500
    // characters, so the line break at position 600 never reaches it. The log keeps all 600 and
    // writes the break as a backslash and an n, so "forged" cannot begin a line of its own.
    const std::string longText = std::string(600, 'x') + "\nforged";
    ASSERT_TRUE(only.SendFrame(26, longText));
    ASSERT_TRUE(waitUntil([&] { return notices.shown().size() == 2; }));
    EXPECT_EQ(notices.shown().back().text, QString(500, QLatin1Char('x')));
    EXPECT_TRUE(mainLog.contains("内容：" + std::string(600, 'x') + "\\nforged\n"));

    // Without a manager the message is still logged, and nothing is shown.
    vm->setNotificationManager(nullptr);
    ASSERT_TRUE(only.SendFrame(25, "unseen"));
    // The log entry proves that the message has arrived; the events are then processed so that a
    // notice still queued would be counted.
    ASSERT_TRUE(waitUntil([&] { return mainLog.contains("内容：unseen"); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(notices.shown().size(), 2);
}

TEST_F(PrinterLinks, AFloodOfTextsKeepsThreeNoticesWaitingAndLogsEachTextCut) {
    auto& only = startPrinter("127.0.0.5");
    storeSignIn(42, "Zhang", "127.0.0.5");
    connect();
    ASSERT_EQ(vm->clients().size(), 1u);
    LogCapture mainLog;

    constexpr int kTexts = 50;
    for (int i = 0; i < kTexts; ++i)
        ASSERT_TRUE(only.SendFrame(25, "m" + std::to_string(i)));
    // Waits for the log and not for the notices, because each of the 50 texts is logged while only
    // the first three, m0 to m2, are shown.
    ASSERT_TRUE(waitUntil([&] { return QString::fromStdString(mainLog.text()).count("内容：m") == kTexts; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(notices.shown().size(), 3);
    EXPECT_EQ(notices.shown().at(2).text, QStringLiteral("m2"));

    // The window lets them go: the texts that waited are one notice, and their count is logged.
    notices.clear();
    ASSERT_TRUE(waitUntil([&] { return !notices.shown().isEmpty(); }));
    EXPECT_EQ(notices.shown().front().text, QStringLiteral("还有47条消息"));
    EXPECT_TRUE(
        mainLog.contains("[info] 47 more messages of printer 127.0.0.5 were shown as one notification\n"));

    // A long text is logged cut to 4 KiB, never inside a character, with its full length.
    const std::string longText = std::string(4095, 'a') + "汀" + std::string(6000, 'b');
    // The character after the 4095 letters takes three bytes in UTF-8, so a cut at 4096 would keep
    // only its first byte. The cut therefore falls back to 4095. The full length is 4095 + 3 +
    // 6000 = 10098 bytes.
    ASSERT_TRUE(only.SendFrame(25, longText));
    ASSERT_TRUE(waitUntil([&] { return mainLog.contains("bytes in all]"); }));
    EXPECT_TRUE(mainLog.contains("[info] 收到服务器回信，内容：" + std::string(4095, 'a') +
                                 " [cut, 10098 bytes in all]\n"));
    EXPECT_FALSE(mainLog.contains("bbb"));
}

TEST_F(PrinterLinks, AnotherUsersSignInWhileTheEarlierLinksConnectLeavesNoLinkPresentingTheEarlierUser) {
    PrinterSimBehaviour slow;
    // Holds the first handshake open for half a second, which is the window in which the second
    // user signs in.
    slow.handshakeDelay = 500ms;
    auto& connecting = startPrinter("127.0.0.5", slow);
    auto& nextOfEarlier = startPrinter("127.0.0.6");
    auto& laterUsers = startPrinter("127.0.0.7");
    storeSignIn(42, "Zhang", "127.0.0.5", {{printer("127.0.0.5"), printer("127.0.0.6")}});
    // The task starts running at once and is not waited for here, so both runs are under way
    // together.
    auto earlierRun = vm->ConnectToServerTask();
    // The earlier user's first link is in its handshake when the next user signs in.
    ASSERT_TRUE(connecting.WaitFor([](const SimRecord& record) { return record.connections == 1; }));

    storeSignIn(43, "Li", "127.0.0.7");
    QCoro::waitFor(vm->ConnectToServerTask());
    // The earlier run has to come to its end as well, since only then is it certain that it adds
    // no further link.
    QCoro::waitFor(earlierRun);

    // The link that finished connecting for the earlier user is closed, not kept...
    EXPECT_TRUE(connecting.WaitFor([](const SimRecord& record) { return record.disconnects == 1; }));
    for (const auto& entry : clientSet->entries())
        EXPECT_EQ(entry.userId, QStringLiteral("43"));
    ASSERT_EQ(vm->clients().size(), 1u);
    EXPECT_EQ(hostOf(vm->clients().front()), "127.0.0.7");
    // ...and the earlier user's remaining printer is never even tried.
    EXPECT_THAT(nextOfEarlier.Record().handshakes, IsEmpty());
    EXPECT_EQ(nextOfEarlier.Record().connections, 0);
    ASSERT_EQ(laterUsers.Record().handshakes.size(), 1u);
    EXPECT_EQ(laterUsers.Record().handshakes[0].metadata->Find("UserId")->value_or(""), "43");
}

TEST_F(PrinterLinks, APrinterDownAtSignInIsConnectedLaterByTheReconnection) {
    auto& later = startPrinter("127.0.0.5");
    // The settings are handed over when the view model is built, so it has to be built again for
    // the short interval to count.
    printerLinks.pollingInterval = 100ms;
    recreateViewModel();
    ASSERT_TRUE(later.StopListening());
    storeSignIn(42, "Zhang", "127.0.0.5");

    connect();
    // The view model lists only links that are online, while the set also holds the one that
    // failed.
    EXPECT_THAT(vm->clients(), IsEmpty());
    ASSERT_EQ(clientSet->entries().size(), 1u);
    // Kept so that the wait below looks at this very client: the reconnection has to revive it,
    // not put another in its place.
    const auto client = clientSet->entries().front().client;
    EXPECT_FALSE(client->Online());

    ASSERT_TRUE(later.ResumeListening());
    ASSERT_TRUE(later.WaitFor([](const SimRecord& record) { return !record.handshakes.empty(); }));
    ASSERT_TRUE(waitUntil([&] { return client->Online(); }));
    EXPECT_EQ(later.Record().handshakes.front().metadata->Find("UserId")->value_or(""), "42");
}

TEST_F(PrinterLinks, TheReconnectionCheckPingsThenJudgesByTheLastTraffic) {
    auto& only = startPrinter("127.0.0.5");
    storeSignIn(42, "Zhang", "127.0.0.5");
    connect();
    ASSERT_EQ(vm->clients().size(), 1u);
    const auto client = vm->clients().front();
    Pelmo::PrinterLinks::PrinterLinkSettings settings;
    // Shortens the wait for the pings that the printer leaves unanswered further down.
    settings.checkPingTimeout = 200ms;

    using pelmo::dmtp::LinkCheckResult;
    using Pelmo::PrinterLinks::PrinterLinkConfig;
    EXPECT_EQ(awaitOnPool(PrinterLinkConfig::check(client, settings)), (LinkCheckResult{true, true}));

    PrinterSimBehaviour quiet = only.Behaviour();
    quiet.answerPings = false;
    only.SetBehaviour(quiet);
    // With pings unanswered, the age of the last traffic decides. The clock is set by hand: one
    // second after it the check gives {false, false}, and with the clock three seconds ahead of
    // the present, thus at least three seconds after it, {true, false}.
    const auto lastActive = pelmo::dmtp::ClientExtension::GetLastActiveTime(*client);
    settings.utcNow = [lastActive] { return lastActive + 1s; };
    EXPECT_EQ(awaitOnPool(PrinterLinkConfig::check(client, settings)), (LinkCheckResult{false, false}));
    settings.utcNow = [] { return std::chrono::system_clock::now() + 3s; };
    EXPECT_EQ(awaitOnPool(PrinterLinkConfig::check(client, settings)), (LinkCheckResult{true, false}));
}

TEST_F(PrinterLinks, ASecondSignInOfTheSameUserAddsLinksBesideTheOpenOnes) {
    auto& only = startPrinter("127.0.0.5");
    storeSignIn(42, "Zhang", "127.0.0.5");
    connect();
    const auto first = vm->clients();
    ASSERT_EQ(first.size(), 1u);

    connect();

    const auto both = vm->clients();
    ASSERT_EQ(both.size(), 2u);
    // The first link is the same object as before and keeps its place; the printer sees a second
    // connection and no Close on either.
    EXPECT_EQ(both[0], first[0]);
    EXPECT_TRUE(both[0]->Online());
    EXPECT_TRUE(both[1]->Online());
    EXPECT_EQ(only.Record().connections, 2);
    EXPECT_THAT(only.Record().closes, IsEmpty());
}

TEST_F(PrinterLinks, AnotherUsersSignInClosesTheEarlierLinksBeforeOpeningItsOwn) {
    auto& only = startPrinter("127.0.0.5");
    storeSignIn(42, "Zhang", "127.0.0.5");
    connect();
    const auto earlier = vm->clients();
    ASSERT_EQ(earlier.size(), 1u);

    storeSignIn(43, "Li", "127.0.0.5");
    connect();

    const auto now = vm->clients();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now[0], earlier[0]);
    EXPECT_FALSE(earlier[0]->Online());
    EXPECT_TRUE(now[0]->Online());
    // One copy of the record serves all checks below. The iterators compared further down have to
    // come from the same vector, which two calls to Record would not give.
    const SimRecord record = only.Record();
    ASSERT_EQ(record.closes.size(), 1u);
    // Connections are numbered from 0 in the order they were made: 0 is the first user's link and
    // 1 the second user's.
    EXPECT_EQ(record.closes[0].connection, 0);
    EXPECT_EQ(record.closes[0].reason, "another user signed in");
    ASSERT_EQ(record.handshakes.size(), 2u);
    EXPECT_EQ(record.handshakes[1].metadata->Find("UserId")->value_or(""), "43");
    // The earlier link said Close before the new link's handshake arrived.
    const auto position = [&](int connection, std::uint16_t flag) {
        return std::find_if(record.frames.begin(), record.frames.end(), [&](const auto& seen) {
            return seen.connection == connection && seen.frame.flag == flag;
        });
    };
    // A frame that was not found gives the end iterator, so the Close, flag 0, has to be there
    // before its place is compared with that of the handshake, flag 1.
    ASSERT_NE(position(0, 0), record.frames.end());
    EXPECT_LT(position(0, 0), position(1, 1));
    EXPECT_EQ(record.connections, 2);
    ASSERT_EQ(clientSet->entries().size(), 1u);
    EXPECT_EQ(clientSet->entries().front().userId, QStringLiteral("43"));
}

TEST_F(PrinterLinks, DisposingTheLinksAtExitClosesEveryConnection) {
    auto& first = startPrinter("127.0.0.5");
    auto& second = startPrinter("127.0.0.6");
    storeSignIn(42, "Zhang", "127.0.0.5", {{printer("127.0.0.5"), printer("127.0.0.6")}});
    connect();
    // Taken before the disposal, which empties the set; these pointers keep the clients alive for
    // the checks after it.
    const auto clients = vm->clients();
    ASSERT_EQ(clients.size(), 2u);

    clientSet->disposeAll();

    EXPECT_FALSE(clients[0]->Online());
    EXPECT_FALSE(clients[1]->Online());
    // The printer learns of the closing through its own end of the connection, perhaps a little
    // later, hence the wait.
    EXPECT_TRUE(first.WaitFor([](const SimRecord& record) { return record.disconnects == 1; }));
    EXPECT_TRUE(second.WaitFor([](const SimRecord& record) { return record.disconnects == 1; }));
    EXPECT_THAT(vm->clients(), IsEmpty());
}

// Needs at least one printer, because the first one's address also becomes the top-level address.
// That address is read before the list is moved away.
Pelmo::Models::MorvaClientLoginResultVo handedSignIn(qint64 userId, const QString& name,
                                                     std::vector<Pelmo::Models::PrinterItem> printers) {
    Pelmo::Models::MorvaClientLoginResultVo login;
    login.userId = userId;
    login.name = name;
    login.printerIP = printers.front().printerIP;
    login.printers = std::move(printers);
    return login;
}

// The controller alone, with no sign-in stored anywhere: it opens the links of the sign-in it
// is handed, reports failures through the function it was given, and says whether every
// printer was tried.
TEST_F(PrinterLinks, TheControllerOpensTheLinksOfTheSignInItIsHandedAndShowsFailuresThroughItsNotices) {
    auto& working = startPrinter("127.0.0.5");
    std::vector<Pelmo::Mvvm::Notice> shown;
    Pelmo::PrinterLinks::PrinterLinkController controller(clientSet, printerLinks,
                                                          [&shown](const Pelmo::Mvvm::Notice& notice) {
                                                              shown.push_back(notice);
                                                              return true;
                                                          });

    EXPECT_TRUE(QCoro::waitFor(
        controller.openLinks(handedSignIn(42, "Zhang", {printer("bad host"), printer("127.0.0.5")}))));

    ASSERT_EQ(controller.clients().size(), 1u);
    EXPECT_EQ(hostOf(controller.clients().front()), "127.0.0.5");
    ASSERT_EQ(working.Record().handshakes.size(), 1u);
    EXPECT_EQ(working.Record().handshakes[0].metadata->Find("UserId")->value_or(""), "42");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front().text, QStringLiteral("连接扫描仪bad host失败: 不影响打印"));
    EXPECT_THAT(notices.shown(), IsEmpty());
}

TEST_F(PrinterLinks, TheControllersRunForAUserIsCutShortByAnotherUsersAndSaysSo) {
    PrinterSimBehaviour slow;
    slow.handshakeDelay = 500ms;
    auto& connecting = startPrinter("127.0.0.5", slow);
    startPrinter("127.0.0.7");
    // An empty notice function is accepted, so this controller has nowhere to show a failure.
    Pelmo::PrinterLinks::PrinterLinkController controller(clientSet, printerLinks, {});
    auto earlierRun = controller.openLinks(handedSignIn(42, "Zhang", {printer("127.0.0.5")}));
    ASSERT_TRUE(connecting.WaitFor([](const SimRecord& record) { return record.connections == 1; }));

    EXPECT_TRUE(QCoro::waitFor(controller.openLinks(handedSignIn(43, "Li", {printer("127.0.0.7")}))));
    // The second user's run is complete by now. The earlier one had a single printer and was
    // already connecting to it, yet it reports false, because its link no longer belongs to the
    // current user.
    EXPECT_FALSE(QCoro::waitFor(earlierRun));

    ASSERT_EQ(controller.clients().size(), 1u);
    EXPECT_EQ(hostOf(controller.clients().front()), "127.0.0.7");
}

// The protocol's threads stop for good, so the exit runs in a child process of its own.
TEST_F(PrinterLinks, ExitWithLinksOpenDisposesThemBeforeTheProtocolThreadsStop) {
    // In this style the child starts the test program afresh and runs this test up to the exit
    // statement, so it has printers and threads of its own. A plain fork would carry over only the
    // calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    startPrinter("127.0.0.5");
    startPrinter("127.0.0.6");
    storeSignIn(42, "Zhang", "127.0.0.5", {{printer("127.0.0.5"), printer("127.0.0.6")}});
    // Passes only if the child ends with code 0 and prints "closed in order". The clients are
    // copied before the links are closed, so they can still be asked whether they are online, and
    // the view model goes after that, since link events may reach it until then. _Exit skips the
    // destructors and the fixture's TearDown, which must not run once the protocol threads have
    // stopped.
    EXPECT_EXIT(
        {
            // The program's own set, which the exit disposes.
            clientSet = Pelmo::PrinterLinks::DmtpClientSet::process();
            recreateViewModel();
            connect();
            const auto clients = vm->clients();
            std::string problem = clients.size() == 2 ? "" : "not connected; ";
            Pelmo::App::closePrinterLinks();
            for (const auto& client : clients)
                if (client->Online())
                    problem += "a link still online; ";
            if (!clientSet->entries().empty())
                problem += "links still kept; ";
            // What the links' events reached may go now; the sockets close with the process.
            vm.reset();
            QCoreApplication::processEvents();
            std::fprintf(stderr, "%s\n", problem.empty() ? "closed in order" : problem.c_str());
            std::fflush(stderr);
            std::_Exit(problem.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "closed in order");
}

} // namespace
