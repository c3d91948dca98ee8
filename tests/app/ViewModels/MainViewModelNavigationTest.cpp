/*
 * Follows a page key from the menu to the page the main view model shows for it. The key arrives
 * over the message bus, from a menu entry's command or by a direct call, and has to pass the
 * network check and then the sign-in check before a new content object appears. Feedback has a
 * command of its own that needs neither. The remaining tests cover the footer text of a collapsed
 * menu and the end of the bus subscriptions.
 */
#include "app/ViewModels/MainViewModelFixture.h"

#include "ViewModels/FeedbackViewViewModel.h"
#include "ViewModels/MyDeviceViewViewModel.h"
#include "ViewModels/PendingFileViewViewModel.h"
#include "ViewModels/PrintersViewViewModel.h"
#include "ViewModels/ScanViewViewModel.h"
#include "ViewModels/SettingsViewViewModel.h"

#include <gmock/gmock.h>

#include <QPointer>

#include <string>

using Pelmo::ViewModels::MainViewModel;
using ::testing::IsEmpty;

namespace {

struct PageCase {
    QString key;
    const QMetaObject* type;
};

void PrintTo(const PageCase& c, std::ostream* os) {
    *os << c.key.toStdString();
}

class Navigation : public MainViewModelFixture, public ::testing::WithParamInterface<PageCase> {};

TEST_P(Navigation, EachVisitShowsANewPageOfTheKeysType) {
    signIn();
    // Created after the sign-in, so that the count of two below belongs to the two visits alone.
    QSignalSpy contentChanged(vm.get(), &MainViewModel::ContentChanged);

    // The first visit goes over the bus and the second calls the handler directly; both have to
    // end in a page of the same type.
    bus.send<QString>(GetParam().key, QStringLiteral("MenuClick"));
    QPointer<QObject> first = vm->content();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->metaObject(), GetParam().type);

    vm->OnRequestNavigation(GetParam().key);
    QObject* second = vm->content();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.data());
    EXPECT_EQ(second->metaObject(), GetParam().type);
    EXPECT_EQ(contentChanged.count(), 2);

    // A page given up with deleteLater goes only when its deferred deletion is delivered, and no
    // event loop runs here to do that. Afterwards the QPointer reads null, while the current page
    // has to survive.
    flushDeletes();
    EXPECT_TRUE(first.isNull()) << "the replaced page is dropped";
    EXPECT_EQ(vm->content(), second);
}

INSTANTIATE_TEST_SUITE_P(
    MenuKeys, Navigation,
    ::testing::Values(PageCase{"Printers", &Pelmo::ViewModels::PrintersViewViewModel::staticMetaObject},
                      PageCase{"Scanner", &Pelmo::ViewModels::ScanViewViewModel::staticMetaObject},
                      PageCase{"Files", &Pelmo::ViewModels::PendingFileViewViewModel::staticMetaObject},
                      PageCase{"MyDevices", &Pelmo::ViewModels::MyDeviceViewViewModel::staticMetaObject},
                      PageCase{"Settings", &Pelmo::ViewModels::SettingsViewViewModel::staticMetaObject}),
    [](const auto& info) { return info.param.key.toStdString(); });

TEST_F(MainViewModelFixture, UnknownKeysLeaveThePageAsItIs) {
    signIn();
    vm->OnRequestNavigation(QStringLiteral("Printers"));
    QObject* shown = vm->content();
    QSignalSpy contentChanged(vm.get(), &MainViewModel::ContentChanged);

    // Keys are matched exactly: neither case nor a leading space is forgiven. "Feedback" is no key
    // either, although such a page exists, since it is reached through its own command.
    for (const QString& key : {QStringLiteral("Nope"), QStringLiteral("printers"), QStringLiteral(""),
                               QStringLiteral("Feedback"), QStringLiteral(" Printers")})
        vm->OnRequestNavigation(key);

    EXPECT_EQ(vm->content(), shown);
    EXPECT_EQ(contentChanged.count(), 0);
}

TEST_F(MainViewModelFixture, MenuEntryWhileSignedOutOpensTheSignInInsteadOfThePage) {
    // No immediate answer is scripted, so the dialog stays open and the sign-in stays suspended
    // until the test closes it.
    vm->menus()->menuItems().front()->activateCommand()->execute();

    ASSERT_EQ(dialogs.requests().size(), 1);
    EXPECT_EQ(dialogs.requests().front().title, kSignInTitle);
    Pelmo::Models::MorvaClientLoginResultVo result;
    // Stands in for the dialog, which would store the result before closing. It has to be there
    // before the close, because the resumed sign-in finds its outcome in the shared state.
    signInState->loginResult = result;
    dialogs.close(QVariant(true));
    QCoreApplication::processEvents();

    EXPECT_TRUE(vm->isLogin());
    EXPECT_EQ(vm->content(), nullptr) << "the chosen page is not shown after the sign-in";
}

TEST_F(MainViewModelFixture, NavigationRetriesTheNetworkCheckOnlyAfterAFailure) {
    signIn();
    network->setInterfaces({});
    vm->RefreshNetwork();
    ASSERT_TRUE(vm->networkError());
    // Drops the warning of the explicit check, so that the single notice counted below is the one
    // from the retry.
    notices.clear();

    vm->OnRequestNavigation(QStringLiteral("Printers"));
    EXPECT_EQ(vm->content(), nullptr);
    EXPECT_EQ(notices.shown().size(), 1) << "the failed retry warns again";

    network->setInterfaces({workingLan()});
    vm->OnRequestNavigation(QStringLiteral("Printers"));
    EXPECT_FALSE(vm->networkError());
    ASSERT_NE(vm->content(), nullptr);

    // While the last check was good, navigation does not check again.
    network->setInterfaces({});
    // The interfaces are gone by now, so a new check would raise the error flag and keep the scan
    // page from showing.
    vm->OnRequestNavigation(QStringLiteral("Scanner"));
    EXPECT_FALSE(vm->networkError());
    EXPECT_EQ(vm->content()->metaObject(), &Pelmo::ViewModels::ScanViewViewModel::staticMetaObject);
}

TEST_F(MainViewModelFixture, NoNetworkMeansNoSignInFromTheMenu) {
    network->setInterfaces({});
    vm->RefreshNetwork();

    vm->OnRequestNavigation(QStringLiteral("Printers"));

    // The network check comes before the sign-in check, so a failed one ends the navigation with
    // no dialog opened.
    EXPECT_THAT(dialogs.requests(), IsEmpty());
    EXPECT_EQ(vm->content(), nullptr);
}

TEST_F(MainViewModelFixture, FeedbackWorksWithoutNetworkOrSignIn) {
    network->setInterfaces({});
    vm->RefreshNetwork();

    vm->feedback()->execute();
    QPointer<QObject> first = vm->content();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->metaObject(), &Pelmo::ViewModels::FeedbackViewViewModel::staticMetaObject);

    vm->feedback()->execute();
    EXPECT_NE(vm->content(), first.data());
    EXPECT_THAT(dialogs.requests(), IsEmpty());
}

TEST_F(MainViewModelFixture, FooterTextFollowsTheCollapsedMenu) {
    EXPECT_EQ(vm->footerText(), QStringLiteral("反馈"));
    EXPECT_FALSE(vm->isCollapsed());
    QSignalSpy footerChanged(vm.get(), &MainViewModel::FooterTextChanged);
    QSignalSpy collapsedChanged(vm.get(), &MainViewModel::IsCollapsedChanged);

    // Three writes make two changes: this one through the property system collapses the menu, the
    // next repeats the value and must emit nothing, and the last expands it again.
    vm->setProperty("IsCollapsed", true);
    EXPECT_TRUE(vm->footerText().isNull());
    vm->setIsCollapsed(true);
    vm->setIsCollapsed(false);
    EXPECT_EQ(vm->property("FooterText").toString(), QStringLiteral("反馈"));

    EXPECT_EQ(collapsedChanged.count(), 2);
    EXPECT_EQ(footerChanged.count(), 2);
}

TEST_F(MainViewModelFixture, BusListenersEndWithTheViewModel) {
    const auto listeners = [this](const QString& topic) {
        return bus.subscriberCount(std::type_index(typeid(QString)), topic);
    };
    EXPECT_EQ(listeners(QStringLiteral("MenuClick")), 1u);
    EXPECT_EQ(listeners(QStringLiteral("MustLogin")), 1u);
    EXPECT_EQ(listeners(QStringLiteral("Toast")), 1u);

    // The spy watches the view model, so it goes first, in the same order as in the fixture's
    // TearDown.
    connects.reset();
    vm.reset();
    EXPECT_EQ(listeners(QStringLiteral("MenuClick")), 0u);
    EXPECT_EQ(listeners(QStringLiteral("MustLogin")), 0u);
    EXPECT_EQ(listeners(QStringLiteral("Toast")), 0u);
    // Nobody listens any more; a subscription left behind would call into the destroyed view model
    // here.
    bus.send<QString>(QStringLiteral("Printers"), QStringLiteral("MenuClick"));
}

} // namespace
