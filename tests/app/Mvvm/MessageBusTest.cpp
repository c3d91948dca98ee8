/*
 * Pins down who receives a message on the bus: a handler must match both the payload type and the
 * topic, and must still be subscribed when its turn comes. The expectations follow send directly
 * with no event loop between, so handlers have to run inside the send call. A handler stays
 * registered through the Subscription object that subscribe returns, which is why the tests keep
 * each one in a variable.
 */
#include "Mvvm/MessageBus.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <optional>
#include <vector>

using Pelmo::Mvvm::MessageBus;

TEST(MessageBus, DeliversByPayloadTypeAndTopic) {
    MessageBus bus;
    std::vector<qint64> ids;
    int texts = 0;
    auto byId =
        bus.subscribe<qint64>(QStringLiteral("CancelJob"), [&](const qint64& id) { ids.push_back(id); });
    auto byText = bus.subscribe<QString>(QStringLiteral("CancelJob"), [&](const QString&) { ++texts; });
    auto otherTopic = bus.subscribe<qint64>(QStringLiteral("CancelComputer"), [&](const qint64&) { FAIL(); });

    bus.send<qint64>(9007199254740993LL, QStringLiteral("CancelJob"));
    bus.send<qint64>(9007199254740993LL, QStringLiteral("CancelJob"));

    EXPECT_EQ(ids, (std::vector<qint64>{9007199254740993LL, 9007199254740993LL}));
    EXPECT_EQ(texts, 0);
}

TEST(MessageBus, SubscriptionsDroppedDuringDeliveryReceiveNothingMore) {
    MessageBus bus;
    int first = 0, second = 0, late = 0;
    // These exist before the first handler because it captures both by reference and changes them
    // in the middle of a delivery.
    MessageBus::Subscription secondSubscription;
    MessageBus::Subscription lateSubscription;
    auto firstSubscription = bus.subscribe<int>(QStringLiteral("t"), [&](const int&) {
        ++first;
        secondSubscription.reset();
        lateSubscription = bus.subscribe<int>(QStringLiteral("t"), [&](const int&) { ++late; });
    });
    secondSubscription = bus.subscribe<int>(QStringLiteral("t"), [&](const int&) { ++second; });

    bus.send(1, QStringLiteral("t"));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0); // dropped by the first handler before its turn
    EXPECT_EQ(late, 0);   // not present when the send began

    firstSubscription.reset();
    // With the first handler gone, the one it added during the previous send gets its first
    // message.
    bus.send(2, QStringLiteral("t"));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(late, 1);
}

TEST(MessageBus, HandlerExceptionDoesNotReachSenderOrOtherHandlers) {
    MessageBus bus;
    int reached = 0;
    auto throwing =
        bus.subscribe<int>(QStringLiteral("t"), [](const int&) { throw std::runtime_error("boom"); });
    // Subscribed after the throwing handler, so a count of 1 shows that delivery went on past the
    // exception.
    auto counting = bus.subscribe<int>(QStringLiteral("t"), [&](const int&) { ++reached; });
    EXPECT_NO_THROW(bus.send(1, QStringLiteral("t")));
    EXPECT_EQ(reached, 1);
}

TEST(MessageBus, SubscriptionMayOutliveBus) {
    MessageBus::Subscription subscription;
    {
        MessageBus bus;
        subscription = bus.subscribe<int>(QStringLiteral("t"), [](const int&) {});
        EXPECT_EQ(bus.subscriberCount(typeid(int), QStringLiteral("t")), 1u);
    }
    // The handle outlived its bus here, and releasing it must not reach into the destroyed object.
    subscription.reset();
    EXPECT_FALSE(subscription.isActive());
}
