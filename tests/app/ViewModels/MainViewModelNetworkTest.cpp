/*
 * Checks how the main view model turns the machine's network interfaces into the address list of
 * the sign-in state, and what it does when no address is left. Each check replaces the list, sets
 * the error flag and, on an empty result, sends an error notice through the notification manager.
 * The tests feed it interfaces through the fake provider and read the outcome from the shared
 * sign-in state and the notice recorder. Toasts take the same way to the manager, so their look
 * and the case of a missing manager are covered here as well.
 */
#include "app/ViewModels/MainViewModelFixture.h"

#include <gmock/gmock.h>

#include <chrono>
#include <string>
#include <vector>

using Pelmo::Mvvm::NoticeKind;
using Pelmo::ViewModels::MainViewModel;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

const QString kNoAddress = QStringLiteral("未能获取到本机IP地址，请检查网络连接");

// One set of interfaces with the addresses expected from it, in order. An empty expectation also
// means that the error flag and the notice are expected.
struct NetworkCase {
    std::string name;
    QList<Pelmo::Platform::NetworkInterfaceInfo> interfaces;
    QStringList expected;
};

void PrintTo(const NetworkCase& c, std::ostream* os) {
    *os << c.name;
}

class NetworkCheck : public MainViewModelFixture, public ::testing::WithParamInterface<NetworkCase> {};

using F = MainViewModelFixture;

const std::vector<NetworkCase> kNetworkCases{
    {"LoopbackAndVirtualBoxByDescription",
     {F::iface("lo", true, {"127.0.0.1"}),
      F::iface("vboxnet0", true, {"192.168.56.1"}, "VirtualBox Host-Only Ethernet Adapter")},
     {}},
    {"VirtualBoxByName", {F::iface("VirtualBox Host-Only Network", true, {"192.168.56.1"})}, {}},
    {"LowerCaseVirtualboxIsKept", {F::iface("virtualbox0", true, {"10.1.1.1"})}, {"10.1.1.1"}},
    {"Ipv6Only", {F::iface("en0", true, {"fe80::1", "2001:db8::5"})}, {}},
    {"DownInterfaceSkipped",
     {F::iface("en0", false, {"192.168.1.9"}), F::iface("en1", true, {"10.0.0.7"})},
     {"10.0.0.7"}},
    {"LoopbackAddressOnOrdinaryInterface",
     {F::iface("eth0", true, {"127.0.0.5", "172.16.0.2"})},
     {"172.16.0.2"}},
    {"OrderKeptAcrossAndWithinInterfaces",
     {F::iface("en0", true, {"192.168.1.5", "192.168.1.6"}), F::iface("en1", true, {"10.0.0.7"})},
     {"192.168.1.5", "192.168.1.6", "10.0.0.7"}},
    {"NoInterfaces", {}, {}},
};

TEST_P(NetworkCheck, CollectsUsableAddressesOrReportsTheirAbsence) {
    network->setInterfaces(GetParam().interfaces);
    QSignalSpy errorChanged(vm.get(), &MainViewModel::NetworkErrorChanged);

    vm->RefreshNetwork();

    EXPECT_EQ(signInState->myIps, GetParam().expected);
    const bool missing = GetParam().expected.isEmpty();
    EXPECT_EQ(vm->networkError(), missing);
    // The flag is down before the check, so a good result changes nothing and emits nothing, and a
    // missing address raises it once.
    EXPECT_EQ(errorChanged.count(), missing ? 1 : 0);
    if (!missing) {
        EXPECT_THAT(notices.shown(), IsEmpty());
        return;
    }
    ASSERT_EQ(notices.shown().size(), 1);
    const Pelmo::Mvvm::Notice& notice = notices.shown().front();
    EXPECT_EQ(notice.text, kNoAddress);
    EXPECT_EQ(notice.kind, NoticeKind::Error);
    EXPECT_EQ(notice.effectiveDuration(), std::chrono::seconds(20));
    EXPECT_TRUE(notice.showIcon);
    EXPECT_TRUE(notice.showClose);
}

INSTANTIATE_TEST_SUITE_P(Interfaces, NetworkCheck, ::testing::ValuesIn(kNetworkCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(MainViewModelFixture, EveryCheckStartsAfreshAndWarnsEachTimeItFindsNothing) {
    network->setInterfaces({iface("en0", true, {"192.168.1.5"}), iface("en1", true, {"10.0.0.7"})});
    vm->RefreshNetwork();
    EXPECT_EQ(signInState->myIps, (QStringList{"192.168.1.5", "10.0.0.7"}));

    // The two addresses found before have to disappear, since the list is rebuilt and not added
    // to.
    network->setInterfaces({iface("wlan0", true, {"172.20.1.3"})});
    vm->RefreshNetwork();
    EXPECT_EQ(signInState->myIps, QStringList{"172.20.1.3"});
    EXPECT_FALSE(vm->networkError());

    network->setInterfaces({});
    vm->RefreshNetwork();
    vm->RefreshNetwork();
    EXPECT_THAT(signInState->myIps, IsEmpty());
    EXPECT_TRUE(vm->networkError());
    // Two empty checks in a row give two equal notices, although the flag was already up at the
    // second.
    EXPECT_EQ(notices.texts(), QStringList(2, kNoAddress));

    network->setInterfaces({workingLan()});
    vm->RefreshNetwork();
    EXPECT_FALSE(vm->networkError());
}

TEST_F(MainViewModelFixture, WithoutANotificationManagerNoticesAreDroppedSilently) {
    vm->setNotificationManager(nullptr);
    network->setInterfaces({});
    vm->RefreshNetwork();
    vm->ShowToast(QStringLiteral("hello"));
    EXPECT_TRUE(vm->networkError());
    EXPECT_THAT(notices.shown(), IsEmpty());

    // A manager that has gone away counts as none.
    {
        Pelmo::Mvvm::NoticeRecorder shortLived;
        vm->setNotificationManager(&shortLived);
    }
    // The recorder was destroyed at the end of the block above without being unset, so this call
    // must not reach it.
    vm->ShowToast(QStringLiteral("hello"));
    EXPECT_EQ(vm->notificationManager(), nullptr);
}

TEST_F(MainViewModelFixture, BusToastIsAnInformationForTenSeconds) {
    bus.send<QString>(QStringLiteral("打印机已添加"), QStringLiteral("Toast"));

    ASSERT_EQ(notices.shown().size(), 1);
    const Pelmo::Mvvm::Notice& notice = notices.shown().front();
    EXPECT_EQ(notice.text, QStringLiteral("打印机已添加"));
    EXPECT_EQ(notice.kind, NoticeKind::Information);
    // Half the twenty seconds that the missing-address error stays up.
    EXPECT_EQ(notice.effectiveDuration(), std::chrono::seconds(10));
    EXPECT_TRUE(notice.showIcon);
    EXPECT_TRUE(notice.showClose);
}

TEST_F(MainViewModelFixture, NoSignInDialogWithoutANetworkAddress) {
    // RefreshNetwork is not called here: the sign-in has to look at the interfaces itself, and it
    // gives up with the notice before a dialog opens.
    network->setInterfaces({iface("lo", true, {"127.0.0.1"})});

    QCoro::waitFor(vm->ShowLoginAsync(QStringLiteral("")));

    EXPECT_THAT(dialogs.requests(), IsEmpty());
    EXPECT_FALSE(vm->isLogin());
    EXPECT_EQ(notices.texts(), QStringList{kNoAddress});
    EXPECT_EQ(connects->count(), 0);
}

} // namespace
