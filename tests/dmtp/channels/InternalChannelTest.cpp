/*
 * Feeds packages straight into a channel and reads them back on the calling thread, with no actor
 * or transport involved. ReceivedData queues a package or refuses it, and MoveNext takes the next
 * one: data becomes Current, while an order changes the status and ends that read. An order marked
 * RunNow changes the status on arrival instead. Channels belong to a ChannelTable, which sets
 * their limits and which they leave once they are cleared or disposed, so many tests look at both
 * sides.
 */
#include "dmtp/channels/InternalChannel.h"
#include "dmtp/channels/ChannelEnumerator.h"
#include "dmtp/channels/ChannelTable.h"
#include "dmtp/codec/texts/DmtpErrors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelmo::dmtp::test {
namespace {

using Received = InternalChannel::Received;
using namespace std::chrono_literals;

std::unique_ptr<ChannelPackage> Package(ChannelDataType type, std::optional<std::string> data = std::nullopt,
                                        bool runNow = false,
                                        std::optional<std::string> message = std::nullopt) {
    auto package = std::make_unique<ChannelPackage>();
    package->ChannelId = 5;
    package->DataType = static_cast<std::uint8_t>(type);
    package->RunNow = runNow;
    package->Message = std::move(message);
    // Without data the package has no block at all, which is not the same as an empty block.
    if (data) {
        package->Data = std::make_unique<ByteBlock>();
        package->Data->Write(*data);
    }
    return package;
}

std::unique_ptr<ChannelPackage> Data(std::string text) {
    return Package(ChannelDataType::Data, std::move(text));
}

// A table holding channel 5, whose reader gives up after `timeout`.
struct Fixture {
    explicit Fixture(ChannelLimits limits = {}, std::chrono::milliseconds timeout = 10s) {
        table->SetLimits(limits);
        EXPECT_EQ(table->TryCreate(5, std::nullopt, nullptr), ChannelTable::Creation::Created);
        channel = table->Find(5);
        channel->SetTimeout(timeout);
    }

    // Reads one package and records a failure if there was none. A package without a block gives
    // "<null>", so it can be told from one with text.
    std::string Next() {
        EXPECT_TRUE(channel->MoveNext());
        return channel->Current() ? channel->Current()->ToString() : "<null>";
    }

    std::shared_ptr<ChannelTable> table = std::make_shared<ChannelTable>();
    // Held here as well as in the table, so the status and queue can still be read after the
    // channel has left the table.
    std::shared_ptr<InternalChannel> channel;
};

TEST(InternalChannelTest, OrdersMarkedRunNowApplyAtArrivalAndAreQueuedWhileDataIsDropped) {
    struct Case {
        ChannelDataType type;
        ChannelStatus before;
        ChannelStatus after;
        bool queued;
    };
    for (const auto& c : {
             Case{ChannelDataType::Data, ChannelStatus::Default, ChannelStatus::Default, false},
             Case{ChannelDataType::Complete, ChannelStatus::Default, ChannelStatus::Completed, true},
             Case{ChannelDataType::Cancel, ChannelStatus::Default, ChannelStatus::Canceled, true},
             Case{ChannelDataType::Pause, ChannelStatus::Default, ChannelStatus::Paused, true},
             Case{ChannelDataType::Dispose, ChannelStatus::Paused, ChannelStatus::Disposed, true},
             Case{ChannelDataType::Dispose, ChannelStatus::Canceled, ChannelStatus::Canceled, true},
             Case{static_cast<ChannelDataType>(9), ChannelStatus::Default, ChannelStatus::Default, false},
         }) {
        Fixture f;
        // An order marked RunNow is queued as well as applied. Clear empties the queue but keeps
        // the status, so the count checked below is that of the tested package alone: 1 if it was
        // queued, 0 if not.
        if (c.before == ChannelStatus::Paused) {
            f.channel->ReceivedData(Package(ChannelDataType::Pause, std::nullopt, true));
            f.channel->Clear();
        } else if (c.before == ChannelStatus::Canceled) {
            f.channel->ReceivedData(Package(ChannelDataType::Cancel, std::nullopt, true));
            f.channel->Clear();
        }
        ASSERT_EQ(f.channel->Status(), c.before);
        const auto received = f.channel->ReceivedData(Package(c.type, "x", true, "why"));
        EXPECT_EQ(received, c.queued ? Received::Queued : Received::Dropped) << int(c.type);
        EXPECT_EQ(f.channel->QueuedPackages(), c.queued ? 1U : 0U) << int(c.type);
        EXPECT_EQ(f.channel->Status(), c.after) << int(c.type);
        // Dispose, data and the unknown type 9 leave the message unset. The orders that prepare a
        // case carry no message, so "why" can only come from the package under test.
        const bool carriesMessage = c.type == ChannelDataType::Complete ||
                                    c.type == ChannelDataType::Cancel || c.type == ChannelDataType::Pause;
        EXPECT_EQ(f.channel->LastOperationMessage(),
                  carriesMessage ? std::optional<std::string>("why") : std::nullopt)
            << int(c.type);
    }
}

TEST(InternalChannelTest, ReaderTakesBlocksInOrderAndAnEndingOrderClearsTheChannelAndLeavesTheTable) {
    struct Case {
        ChannelDataType order;
        ChannelStatus status;
    };
    for (const auto& c : {Case{ChannelDataType::Complete, ChannelStatus::Completed},
                          Case{ChannelDataType::Cancel, ChannelStatus::Canceled},
                          Case{ChannelDataType::Dispose, ChannelStatus::Disposed}}) {
        Fixture f;
        f.channel->ReceivedData(Data("a"));
        f.channel->ReceivedData(Data("b"));
        f.channel->ReceivedData(Package(c.order));
        // The order before it is not marked RunNow, so the channel is still open and this block is
        // queued behind it. The reader reaches the order on its third read, and the clearing that
        // follows throws this block away.
        f.channel->ReceivedData(Data("after the end"));
        EXPECT_EQ(f.Next(), "a");
        EXPECT_EQ(f.Next(), "b");
        EXPECT_FALSE(f.channel->MoveNext()) << int(c.order);
        EXPECT_EQ(f.channel->Status(), c.status) << int(c.order);
        EXPECT_EQ(f.channel->QueuedPackages(), 0U) << int(c.order);
        EXPECT_EQ(f.table->Find(5), nullptr) << int(c.order);
        // Ended with an empty queue: the next read answers at once instead of waiting.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(f.channel->MoveNext());
        // Five seconds is half the 10 s time-out of the fixture, so a read that waited would fail
        // here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    }
}

TEST(InternalChannelTest, PauseEndsTheReadButKeepsTheQueueAndAnEmptyQueueTimesOut) {
    Fixture f({}, 20ms);
    f.channel->ReceivedData(Data("a"));
    f.channel->ReceivedData(Package(ChannelDataType::Pause));
    f.channel->ReceivedData(Data("b"));
    EXPECT_EQ(f.Next(), "a");
    // The second read takes the pause order off the queue and returns false. The block behind it
    // stays, and the next read simply carries on with "b".
    EXPECT_FALSE(f.channel->MoveNext());
    EXPECT_EQ(f.channel->Status(), ChannelStatus::Paused);
    EXPECT_EQ(f.Next(), "b");

    EXPECT_FALSE(f.channel->MoveNext());
    EXPECT_EQ(f.channel->Status(), ChannelStatus::Overtime);
    EXPECT_NE(f.table->Find(5), nullptr) << "a reader that gave up does not end the channel";

    // A data package without a block still counts as one.
    f.channel->ReceivedData(Package(ChannelDataType::Data));
    EXPECT_EQ(f.Next(), "<null>");
}

TEST(InternalChannelTest, AWaitingReaderWakesWhenDataArrivesOrTheChannelIsDisposed) {
    Fixture f({}, 60s);
    std::optional<std::string> got;
    std::thread reader([&] {
        if (f.channel->MoveNext()) {
            got = f.channel->Current()->ToString();
        }
    });
    // Gives the reader time to block on the empty queue, so that the arrival has to wake it.
    std::this_thread::sleep_for(10ms);
    f.channel->ReceivedData(Data("late"));
    reader.join();
    EXPECT_EQ(got, "late");

    bool more = true;
    std::thread ended([&] { more = f.channel->MoveNext(); });
    std::this_thread::sleep_for(10ms);
    f.table->DisposeAll();
    ended.join();
    EXPECT_FALSE(more);
    EXPECT_EQ(f.channel->Status(), ChannelStatus::Disposed);
}

TEST(InternalChannelTest, FullChannelDropsWhatComesNextAndReportsTheFirstDropOnly) {
    struct Case {
        std::string name;
        ChannelLimits limits;
    };
    for (const auto& c : {Case{"packages, orders included", ChannelLimits{8, 2, 1 << 20}},
                          Case{"bytes, order texts included", ChannelLimits{8, 100, 4}}}) {
        // Both cases are full after two packages. In the first, "ab" and the pause order use up
        // the limit of 2 packages. In the second, the 2 bytes of "ab" and the 2 of "xy" use up the
        // limit of 4, and "c" would make 5. The first refusal is OverLimit, later ones are
        // Dropped.
        Fixture f(c.limits, 20ms);
        EXPECT_EQ(f.channel->ReceivedData(Data("ab")), Received::Queued) << c.name;
        EXPECT_EQ(f.channel->ReceivedData(Package(ChannelDataType::Pause, std::nullopt, false, "xy")),
                  Received::Queued)
            << c.name;
        EXPECT_EQ(f.channel->ReceivedData(Data("c")), Received::OverLimit) << c.name;
        EXPECT_EQ(f.channel->ReceivedData(Data("d")), Received::Dropped) << c.name;
        EXPECT_EQ(f.channel->QueuedPackages(), 2U) << c.name;
        // Reading makes room again; the loss is not reported a second time.
        EXPECT_EQ(f.Next(), "ab");
        // With "ab" gone, one package and 2 bytes remain, so "e" fits and brings them to 2 and 3.
        // "fgh" would make 3 packages or 6 bytes and is refused in both cases.
        EXPECT_EQ(f.channel->ReceivedData(Data("e")), Received::Queued) << c.name;
        EXPECT_EQ(f.channel->ReceivedData(Data("fgh")), Received::Dropped) << c.name;
    }
}

TEST(InternalChannelTest, DisposalClearsOnceKeepsAnEndedStatusAndRefusesLaterData) {
    Fixture f;
    f.channel->ReceivedData(Package(ChannelDataType::Complete, std::nullopt, true));
    f.channel->Dispose();
    // The order marked RunNow had already completed the channel, and disposal does not overwrite
    // an ended status; the open channel further down becomes Disposed.
    EXPECT_EQ(f.channel->Status(), ChannelStatus::Completed);
    EXPECT_EQ(f.channel->QueuedPackages(), 0U);
    EXPECT_EQ(f.table->Count(), 0U);
    EXPECT_EQ(f.channel->ReceivedData(Data("x")), Received::Dropped);
    f.channel->Dispose();

    Fixture open;
    open.channel->ReceivedData(Data("x"));
    open.channel->Dispose();
    EXPECT_EQ(open.channel->Status(), ChannelStatus::Disposed);
    EXPECT_EQ(open.table->Find(5), nullptr);
}

TEST(InternalChannelTest, EnumeratorOwnsEachBlockUntilItMovesOnAndCannotBeReset) {
    Fixture f;
    f.channel->ReceivedData(Data("a"));
    f.channel->ReceivedData(Data("b"));
    f.channel->ReceivedData(Package(ChannelDataType::Complete));
    std::vector<std::string> read;
    ChannelEnumerator blocks(f.channel);
    EXPECT_EQ(blocks.Current(), nullptr);
    while (blocks.MoveNext()) {
        read.push_back(blocks.Current()->ToString());
        // The block now belongs to the enumerator, so its text must be read through blocks and not
        // through the channel.
        EXPECT_EQ(f.channel->Current(), nullptr) << "the enumerator took the block over";
    }
    EXPECT_EQ(read, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(blocks.Current(), nullptr);
    EXPECT_THROW(blocks.Reset(), NotSupported);
}

TEST(ChannelTableTest, CreationIsRefusedForATakenIdOrAFullConnectionAndRemovalIsByIdentity) {
    auto table = std::make_shared<ChannelTable>();
    table->SetLimits({2, 10, 100});
    EXPECT_EQ(table->TryCreate(1, "peer", nullptr), ChannelTable::Creation::Created);
    const auto first = table->Find(1);
    EXPECT_EQ(table->TryCreate(1, std::nullopt, nullptr), ChannelTable::Creation::Existed);
    EXPECT_EQ(table->Find(1), first);
    EXPECT_EQ(first->TargetId(), "peer");
    EXPECT_EQ(table->TryCreate(2, std::nullopt, nullptr), ChannelTable::Creation::Created);
    EXPECT_EQ(table->TryCreate(3, std::nullopt, nullptr), ChannelTable::Creation::Full);
    // The table is full and the id is taken as well: the taken id is what gets reported, so a
    // caller sees Full only for an id that is free.
    EXPECT_EQ(table->TryCreate(1, std::nullopt, nullptr), ChannelTable::Creation::Existed);

    // A channel that ended and a newer one under its id: the old one must not remove it.
    first->Clear();
    // Clearing took the first channel out of the table, which freed both its id and one of the two
    // places.
    EXPECT_EQ(table->TryCreate(1, std::nullopt, nullptr), ChannelTable::Creation::Created);
    const auto second = table->Find(1);
    first->Dispose();
    EXPECT_EQ(table->Find(1), second);

    table->DisposeAll();
    EXPECT_EQ(table->Count(), 0U);
    // The pointer taken before DisposeAll keeps the channel alive, so its final status can be
    // checked although the table is empty.
    EXPECT_EQ(second->Status(), ChannelStatus::Disposed);
    EXPECT_GE(table->NewRandomId(), 0);
}

} // namespace
} // namespace pelmo::dmtp::test
