/*
 * Checks how a dialog shown by the overlay host ends and what its awaiting caller receives. Each
 * test starts show() through the start helper, which returns at once with a shared record that is
 * filled in when the dialog ends. The test then ends the dialog by the view model's RequestClose,
 * by dismiss, or by destroying the view model or the host. Because completion may arrive through
 * the event loop, results are read after a qWaitFor on the record's done flag.
 */
#include "Views/OverlayDialogHost.h"

#include <QCoroTask>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Declaring a signal in a .cpp file needs the moc output included at the end of that file.
class ProbeDialogViewModel : public QObject {
    Q_OBJECT
signals:
    void RequestClose(QObject* sender, const QVariant& result);
};

} // namespace

namespace Pelmo::Views {
namespace {

// The two fields tell three states apart: not done means still open or queued, done with an empty
// result means ended without an answer, and done with a value carries the answer.
struct Outcome {
    bool done = false;
    std::optional<QVariant> result;
};

// Starts show() and records its completion; the context outlives any host of a test.
std::shared_ptr<Outcome> start(OverlayDialogHost& host, const QString& title, QObject* model,
                               Mvvm::DialogOptions options) {
    static QObject context;
    auto outcome = std::make_shared<Outcome>();
    // The lambda holds its own share of the record, so a completion that comes late still writes
    // to a living object.
    QCoro::connect(host.show(title, model, options), &context, [outcome](std::optional<QVariant> result) {
        outcome->done = true;
        outcome->result = std::move(result);
    });
    return outcome;
}

TEST(OverlayDialogHostTest, TheViewModelsCloseRequestEndsTheDialogWithItsResult) {
    OverlayDialogHost host;
    ProbeDialogViewModel model;
    auto outcome = start(host, QStringLiteral("登录"), &model, Mvvm::DialogOptions::blocking());
    EXPECT_TRUE(host.isModalOpen());
    EXPECT_EQ(host.title(), QStringLiteral("登录"));
    EXPECT_EQ(host.viewModel(), &model);
    EXPECT_FALSE(host.showCloseButton());
    EXPECT_FALSE(host.closeOnClickOutside());

    host.dismiss(false); // a blocking dialog ignores the gestures
    host.dismiss(true);
    EXPECT_TRUE(host.isModalOpen());

    emit model.RequestClose(&model, QVariant(true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, 2000));
    ASSERT_TRUE(outcome->result.has_value());
    EXPECT_EQ(*outcome->result, QVariant(true));
    EXPECT_FALSE(host.isModalOpen());
}

TEST(OverlayDialogHostTest, DismissedDestroyedOrOrphanedDialogsEndWithoutResult) {
    OverlayDialogHost host;
    ProbeDialogViewModel dismissed;
    auto first = start(host, "a", &dismissed, Mvvm::DialogOptions{});
    host.dismiss(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->done; }, 2000));
    EXPECT_FALSE(first->result.has_value());

    auto destroyed = std::make_unique<ProbeDialogViewModel>();
    auto second = start(host, "b", destroyed.get(), Mvvm::DialogOptions::blocking());
    // This dialog is blocking, so gestures could not have ended it: the completion has to come
    // from the view model's destruction.
    destroyed.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->done; }, 2000));
    EXPECT_FALSE(second->result.has_value());

    auto orphanHost = std::make_unique<OverlayDialogHost>();
    ProbeDialogViewModel model;
    auto third = start(*orphanHost, "c", &model, Mvvm::DialogOptions::blocking());
    orphanHost.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return third->done; }, 2000));
    EXPECT_FALSE(third->result.has_value());
}

TEST(OverlayDialogHostTest, ASecondDialogWaitsForTheFirst) {
    OverlayDialogHost host;
    ProbeDialogViewModel signIn;
    ProbeDialogViewModel password;
    auto first = start(host, "sign-in", &signIn, Mvvm::DialogOptions::blocking());
    auto second = start(host, "password", &password, Mvvm::DialogOptions::blocking());
    EXPECT_EQ(host.viewModel(), &signIn);

    emit signIn.RequestClose(&signIn, QVariant(false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->done; }, 2000));
    EXPECT_EQ(host.viewModel(), &password);
    EXPECT_TRUE(host.isModalOpen());
    // The end of the first dialog must complete its own caller alone; the second has just become
    // visible and is still unanswered.
    EXPECT_FALSE(second->done);

    // An invalid QVariant has to arrive as an empty optional, not as an optional that holds an
    // invalid value.
    emit password.RequestClose(&password, QVariant()); // Close(): no result
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->done; }, 2000));
    EXPECT_FALSE(second->result.has_value());
    EXPECT_FALSE(host.isModalOpen());
}

} // namespace
} // namespace Pelmo::Views

#include "OverlayDialogHostTest.moc"
