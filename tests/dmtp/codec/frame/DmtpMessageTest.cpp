/*
 * Checks what becomes of a frame's body when the frame goes away while the work in ArrivalWork may
 * still be reading it. A body dropped by Dispose, destruction or move assignment must reach that
 * work through KeepBody, while a move construction must hand nothing over and carry body and work
 * to the new frame.
 */
#include "dmtp/codec/frame/DmtpMessage.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelmo::dmtp {
namespace {

// Work that may still read a body: it records the bodies handed to it.
class BodyKeeper : public IArrivalWork {
public:
    void KeepBody(std::unique_ptr<ByteBlock> body) noexcept override { kept.push_back(std::move(body)); }
    std::vector<std::unique_ptr<ByteBlock>> kept;
};

TEST(DmtpMessageTest, AFrameDroppedWhileWorkReadsItsBodyHandsTheBodyOverWhole) {
    struct Case {
        const char* name;
        std::function<void(std::unique_ptr<DmtpMessage>&)> drop;
    };
    const std::vector<Case> cases{
        {"disposed", [](std::unique_ptr<DmtpMessage>& m) { m->Dispose(); }},
        {"destroyed", [](std::unique_ptr<DmtpMessage>& m) { m.reset(); }},
        {"replaced", [](std::unique_ptr<DmtpMessage>& m) { *m = DmtpMessage(7, nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto body = std::make_unique<ByteBlock>(16);
        body->Write(std::string_view("section bytes"));
        // The address is noted before the body moves into the frame; comparing it later shows that
        // the same block arrives, not a copy with equal bytes.
        const auto* bytes = body.get();
        auto keeper = std::make_shared<BodyKeeper>();
        auto message = std::make_unique<DmtpMessage>(36, std::move(body));
        message->ArrivalWork = keeper;

        c.drop(message);

        // ASSERT, not EXPECT, because the lines below index kept[0], which an empty list does not
        // have.
        ASSERT_EQ(keeper->kept.size(), 1U);
        EXPECT_EQ(keeper->kept[0].get(), bytes);
        EXPECT_FALSE(keeper->kept[0]->IsDisposed());
        EXPECT_EQ(keeper->kept[0]->ToString(), "section bytes");
    }
}

TEST(DmtpMessageTest, AMovedFrameTakesItsWorkAlongAndHandsNothingOver) {
    auto body = std::make_unique<ByteBlock>(4);
    body->Write(std::string_view("abcd"));
    auto keeper = std::make_shared<BodyKeeper>();
    DmtpMessage message(36, std::move(body));
    message.ArrivalWork = keeper;

    DmtpMessage taken(std::move(message));
    // The moved-from frame has given up its body, so there is nothing for it to pass to the work.
    EXPECT_TRUE(keeper->kept.empty());
    EXPECT_EQ(taken.ArrivalWork, keeper);
    ASSERT_NE(taken.Body, nullptr);
    EXPECT_EQ(taken.Body->ToString(), "abcd");
}

} // namespace
} // namespace pelmo::dmtp
