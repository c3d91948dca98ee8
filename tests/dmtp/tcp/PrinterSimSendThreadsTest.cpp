// Frames and pings sent at once from threads outside the protocol's pool, each running its own
// io_context, while the link is busy with the others' frames.
#include "dmtp/tcp/PrinterSimClientFixture.h"

#include <asio/io_context.hpp>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace pelmo::printersim::test {
namespace {

constexpr std::uint16_t kThreadFrameFlag = 44;
constexpr int kSenderThreads = 4;
constexpr int kFramesPerSender = 24;

// "sender:index:" and then the sender's letter up to the frame's size; every sixth frame is
// larger than a loopback socket takes at once, so that its writer has to wait for room.
std::string ThreadFrameBody(int sender, int index) {
    const std::size_t size = index % 6 == 5 ? 1024 * 1024 : 64 + static_cast<std::size_t>(index);
    auto body = std::to_string(sender) + ":" + std::to_string(index) + ":";
    body.resize(size, static_cast<char>('a' + sender));
    return body;
}

asio::awaitable<void> SendFromThread(std::shared_ptr<dmtp::DmtpActor> actor, int sender,
                                     std::shared_ptr<std::atomic<int>> unansweredPings) {
    for (int i = 0; i < kFramesPerSender; ++i) {
        const auto body = ThreadFrameBody(sender, i);
        co_await actor->SendAsync(kThreadFrameFlag,
                                  std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
        if (i % 4 == 0 && !co_await actor->PingAsync(5000ms)) {
            ++*unansweredPings;
        }
    }
}

using SendThreadsTest = PrinterSimClientFixture;

TEST_F(SendThreadsTest, FramesFromManyThreadsArriveWholeAndInEachSendersOrder) {
    auto& client = ConnectedClient();
    const auto actor = client.GetDmtpActor();
    auto unanswered = std::make_shared<std::atomic<int>>(0);
    std::atomic<int> failures{0};
    std::vector<std::thread> senders;
    for (int sender = 0; sender < kSenderThreads; ++sender) {
        senders.emplace_back([&, sender] {
            asio::io_context io;
            asio::co_spawn(io, SendFromThread(actor, sender, unanswered),
                           [&failures](std::exception_ptr error) {
                               if (error) {
                                   ++failures;
                               }
                           });
            io.run();
        });
    }
    for (auto& thread : senders) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(unanswered->load(), 0);
    ASSERT_TRUE(WaitUntil([&] {
        return simulator_->Record().FramesWithFlag(kThreadFrameFlag).size() ==
               static_cast<std::size_t>(kSenderThreads * kFramesPerSender);
    }));

    std::vector<int> next(kSenderThreads, 0);
    for (const auto& frame : simulator_->Record().FramesWithFlag(kThreadFrameFlag)) {
        int sender = -1;
        int index = -1;
        ASSERT_EQ(std::sscanf(frame.BodyText().c_str(), "%d:%d:", &sender, &index), 2);
        ASSERT_GE(sender, 0);
        ASSERT_LT(sender, kSenderThreads);
        EXPECT_EQ(index, next[static_cast<std::size_t>(sender)]++) << "sender " << sender;
        EXPECT_EQ(frame.BodyText(), ThreadFrameBody(sender, index))
            << "sender " << sender << " frame " << index;
    }
    EXPECT_TRUE(client.Online());
    EXPECT_TRUE(Ping());
}

} // namespace
} // namespace pelmo::printersim::test
