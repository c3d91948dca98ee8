/*
 * Drives DmtpAdapter with byte streams cut in many ways and checks that the same frames come out.
 * Serialise builds the stream, Feed passes it through blocks, and ReceiveLikeTheLoop also reads
 * straight into the adapter's body buffer. ToFrame copies each message into a plain Frame for
 * comparison. The adapter keeps a partial header or body between calls, so calls must follow
 * stream order on one adapter. Other tests cover memory held for announced bodies, refused sizes,
 * bad headers, expiry and configuration.
 */
#include "dmtp/support/Hex.h"

#include "dmtp/codec/frame/DmtpAdapter.h"
#include "dmtp/codec/frame/DmtpProtocolError.h"
#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/codec/texts/UiLanguage.h"

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include <cstring>
#include <sstream>

namespace pelmo::dmtp {
namespace {

using test::BlockOfHex;
using test::FromHex;

struct Frame {
    std::uint16_t flags;
    std::vector<std::uint8_t> body;
    // Lets whole vectors of frames be compared in one assertion.
    bool operator==(const Frame&) const = default;
};

std::vector<std::uint8_t> Serialise(const std::vector<Frame>& frames) {
    ByteBlock out;
    for (const auto& frame : frames) {
        DmtpMessage::WriteFrame(out, frame.flags, frame.body);
    }
    // Copies the bytes out, because the block and its memory end with this function.
    return {out.Memory().begin(), out.Memory().end()};
}

Frame ToFrame(const DmtpMessage& message) {
    Frame frame{message.ProtocolFlags, {}};
    // A frame with no body may come without a Body block; it then compares equal to a Frame with
    // an empty vector.
    if (message.Body) {
        EXPECT_EQ(message.Body->Length(), message.BodyLength);
        EXPECT_EQ(message.Body->Position(), 0);
        frame.body.assign(message.Body->Memory().begin(), message.Body->Memory().end());
    }
    return frame;
}

// Feeds the chunks as a connection would: calls again while the chunk has bytes left.
std::vector<Frame> Feed(DmtpAdapter& adapter, const std::vector<std::vector<std::uint8_t>>& chunks) {
    std::vector<Frame> out;
    for (const auto& chunk : chunks) {
        auto block = test::BlockOf(chunk);
        // Runs at least once, so an empty chunk reaches the adapter as well. One call can end
        // without a message and still leave bytes, for example after completing a header, so the
        // loop watches the bytes left and not the result.
        do {
            if (auto message = adapter.TryParseRequest(block)) {
                out.push_back(ToFrame(*message));
                // The Frame holds its own copy, so the message can be released before the next
                // call.
                message->Dispose();
            }
        } while (block.CanReadLength() > 0);
    }
    return out;
}

// The bodies are chosen to confuse a parser that searches for headers: 0x6D is the second head
// byte, and the last body begins with the full head "dm".
const std::vector<Frame> kFrames = {
    {5, {}},
    {6, {'{', '}'}},
    {20, std::vector<std::uint8_t>(1000, 0x6D)},
    {0xFFFF, {'d', 'm', 0, 0}},
};

TEST(DmtpAdapterTest, EveryTwoWaySplitAndByteByByteGiveTheSameFrames) {
    const auto stream = Serialise(kFrames);
    // Both ends are included, so the first or the second chunk is empty once. The stream is 1038
    // bytes, four headers of eight and 1006 body bytes, which gives 1039 splits.
    for (std::size_t split = 0; split <= stream.size(); ++split) {
        DmtpAdapter adapter;
        const auto frames = Feed(adapter, {{stream.begin(), stream.begin() + static_cast<long>(split)},
                                           {stream.begin() + static_cast<long>(split), stream.end()}});
        ASSERT_EQ(frames, kFrames) << "split at " << split;
        // Nothing may be left over once the last frame is complete.
        EXPECT_EQ(adapter.PendingRequest(), nullptr);
        EXPECT_EQ(adapter.CachedLength(), 0);
    }
    std::vector<std::vector<std::uint8_t>> single;
    for (auto byte : stream) {
        single.push_back({byte});
    }
    DmtpAdapter adapter;
    EXPECT_EQ(Feed(adapter, single), kFrames);
}

TEST(DmtpAdapterTest, ByteExamples) {
    DmtpAdapter adapter;
    // A header is eight bytes: the head 64 6D, two bytes of flags and four of body length, high
    // byte first.
    auto empty = BlockOfHex("64 6D 00 05 00 00 00 00");
    auto message = adapter.TryParseRequest(empty);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->ProtocolFlags, 5);
    EXPECT_EQ(message->BodyLength, 0);
    EXPECT_EQ(message->GetBodyString(), std::nullopt);

    auto text = BlockOfHex("64 6D 00 05 00 00 00 02 7B 7D 64 6D 00 06 00 00 00 00");
    message = adapter.TryParseRequest(text);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->GetBodyString(), "{}");
    // A call returns at most one message. The first stopped at byte 10, and this one goes on from
    // there in the same block.
    message = adapter.TryParseRequest(text);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->ProtocolFlags, 6);
    EXPECT_EQ(text.CanReadLength(), 0);
}

TEST(DmtpAdapterTest, HeaderSplitFiveAndThree) {
    DmtpAdapter adapter;
    // Five of the eight header bytes arrive; they are taken from the block and cached, and three
    // are missing.
    auto first = BlockOfHex("64 6D 00 05 00");
    EXPECT_FALSE(adapter.TryParseRequest(first));
    EXPECT_EQ(adapter.CachedLength(), 5);
    EXPECT_EQ(adapter.MissingLength(), 3);
    EXPECT_EQ(first.CanReadLength(), 0);

    auto second = BlockOfHex("00 00 0A 30 31 32 33 34 35 36 37 38 39");
    // The first three bytes complete the header with a length of 0x0A. The call returns there with
    // the body pending and Position at 3, and the next call takes the ten body bytes.
    EXPECT_FALSE(adapter.TryParseRequest(second));
    ASSERT_NE(adapter.PendingRequest(), nullptr);
    EXPECT_EQ(adapter.MissingLength(), 10);
    EXPECT_EQ(second.Position(), 3);
    auto message = adapter.TryParseRequest(second);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->GetBodyString(), "0123456789");
}

TEST(DmtpAdapterTest, BodyOverThreeChunksGrowsWithWhatArrives) {
    std::vector<std::uint8_t> body(1000);
    for (std::size_t i = 0; i < body.size(); ++i) {
        // A changing pattern, so that pieces joined in the wrong order or place show up in the
        // comparison.
        body[i] = static_cast<std::uint8_t>(i * 7);
    }
    const auto stream = Serialise({{9, body}});
    DmtpAdapter adapter;
    // The stream is 1008 bytes. The first piece is the header and 292 body bytes, the second
    // brings the total to 692, and the last adds the remaining 308.
    auto a = test::BlockOf(std::span(stream).subspan(0, 300));
    auto b = test::BlockOf(std::span(stream).subspan(300, 400));
    auto c = test::BlockOf(std::span(stream).subspan(700));
    EXPECT_FALSE(adapter.TryParseRequest(a));
    // 292 body bytes have arrived: held in less than twice that, not in the announced 1000.
    EXPECT_EQ(adapter.CachedLength(), 292);
    EXPECT_LT(adapter.CacheCapacity(), 2 * 292);
    EXPECT_FALSE(adapter.TryParseRequest(b));
    EXPECT_EQ(adapter.MissingLength(), 1000 - 692);
    EXPECT_LT(adapter.CacheCapacity(), 2 * 692);
    auto message = adapter.TryParseRequest(c);
    ASSERT_TRUE(message);
    EXPECT_EQ(ToFrame(*message), (Frame{9, body}));
}

TEST(DmtpAdapterTest, AnAnnouncedBodyPinsOnlyWhatHasArrived) {
    // A header announcing 10 MiB, then a single body byte, and the peer stalls.
    auto stream = Serialise({{9, {}}});
    const std::int32_t announced = DmtpAdapter::DefaultPackageSizeLimit;
    const auto length = static_cast<std::uint32_t>(announced);
    for (int i = 0; i < 4; ++i) {
        // Overwrites the length field at bytes 4 to 7, high byte first: 10 MiB is 0x00A00000, so
        // the bytes are 00 A0 00 00.
        stream[4 + i] = static_cast<std::uint8_t>(length >> (8 * (3 - i)));
    }
    stream.push_back(0xAB);
    DmtpAdapter adapter;
    auto block = test::BlockOf(stream);
    EXPECT_FALSE(adapter.TryParseRequest(block));
    EXPECT_EQ(adapter.MissingLength(), announced - 1);
    EXPECT_EQ(adapter.CachedLength(), 1);
    EXPECT_LE(adapter.CacheCapacity(), 16);
}

// Reads the stream as the receive loop does: straight into a large pending body when the
// adapter offers one, otherwise through a block of `step` bytes. `cap` limits every read, as
// a socket that has only so many bytes ready.
std::vector<Frame> ReceiveLikeTheLoop(DmtpAdapter& adapter, const std::vector<std::uint8_t>& stream,
                                      std::int32_t step, std::size_t cap, std::int32_t& directReads) {
    std::vector<Frame> out;
    std::size_t at = 0;
    while (at < stream.size()) {
        const auto ready = std::min(cap, stream.size() - at);
        if (auto direct = adapter.DirectBodyBuffer(step); !direct.empty()) {
            // Never more than the offered span, which keeps the bytes of the next frame out of
            // this body.
            const auto n = std::min(ready, direct.size());
            // Room for the coming read is allowed on top of what has arrived, but the capacity
            // must stay tied to those two and not to the announced length.
            EXPECT_LE(adapter.CacheCapacity(), 4 * (adapter.CachedLength() + step));
            std::memcpy(direct.data(), stream.data() + at, n);
            at += n;
            ++directReads;
            // The copied bytes count only once they are committed. The commit that fills the body
            // returns the message.
            if (auto message = adapter.CommitDirectBody(static_cast<std::int32_t>(n))) {
                out.push_back(ToFrame(*message));
            }
            continue;
        }
        const auto n = std::min(ready, static_cast<std::size_t>(step));
        auto block = test::BlockOf(std::span(stream).subspan(at, n));
        at += n;
        do {
            if (auto message = adapter.TryParseRequest(block)) {
                out.push_back(ToFrame(*message));
            }
        } while (block.CanReadLength() > 0);
    }
    return out;
}

TEST(DmtpAdapterTest, DirectReadsIntoLargeBodiesGiveTheSameFramesAndStopAtTheBody) {
    auto Pattern = [](std::size_t length, std::uint8_t seed) {
        std::vector<std::uint8_t> body(length);
        for (std::size_t i = 0; i < length; ++i) {
            // The seed differs between bodies, so bytes that end up in the wrong frame do not
            // match by chance.
            body[i] = static_cast<std::uint8_t>(seed + i * 31);
        }
        return body;
    };
    const std::vector<Frame> frames = {
        {7, Pattern(300'000, 1)}, {8, {1, 2, 3}}, {9, Pattern(4096, 2)}, {10, Pattern(65'537, 3)}, {11, {}},
    };
    const auto stream = Serialise(frames);
    struct Case {
        std::int32_t step;
        std::size_t cap;
    } cases[] = {{1024, 1'000'000}, {4096, 777}, {65536, 65536}, {65536, 1'000'000}, {16, 5}};
    for (const auto& c : cases) {
        DmtpAdapter adapter;
        std::int32_t directReads = 0;
        EXPECT_EQ(ReceiveLikeTheLoop(adapter, stream, c.step, c.cap, directReads), frames)
            << c.step << " " << c.cap;
        // Shows that the direct path really ran; without it, the frames alone could be right
        // through blocks only.
        EXPECT_GT(directReads, 0) << c.step << " " << c.cap;
        EXPECT_EQ(adapter.CachedLength(), 0);
    }
}

TEST(DmtpAdapterTest, ALargeBodyIsMovedAFewTimesAndNeverForItsTail) {
    // A pushed section as a printer sends it (512 KiB and its record), read as the receive
    // loop reads it: the first block, then 64 KiB reads straight into the body, then the short
    // tail through the block again.
    constexpr std::int32_t step = 65536;
    const std::vector<Frame> frames = {{36, std::vector<std::uint8_t>(524'330, 0x5A)}};
    const auto stream = Serialise(frames);
    DmtpAdapter adapter;
    // The first 65536 bytes hold the header and 65528 body bytes. That leaves 458802, which is
    // seven full steps and a tail of 50.
    auto first = test::BlockOf(std::span(stream).first(step));
    ASSERT_FALSE(adapter.TryParseRequest(first));
    std::size_t at = step;
    int moves = 0;
    const std::uint8_t* start = nullptr;
    for (auto direct = adapter.DirectBodyBuffer(step); !direct.empty();
         direct = adapter.DirectBodyBuffer(step)) {
        // The offered span starts behind the bytes already held, so stepping back by CachedLength
        // gives the start of the body buffer. A changed start means the body was moved; the first
        // round has nothing to compare with.
        const auto* now = direct.data() - adapter.CachedLength();
        moves += start != nullptr && now != start ? 1 : 0;
        start = now;
        const auto n = std::min<std::size_t>(direct.size(), step);
        std::memcpy(direct.data(), stream.data() + at, n);
        at += n;
        // No commit here completes the body, since the tail is shorter than a step and is not
        // offered for direct reading.
        ASSERT_FALSE(adapter.CommitDirectBody(static_cast<std::int32_t>(n)));
    }
    EXPECT_LE(moves, 3);
    EXPECT_LT(adapter.MissingLength(), step);
    auto tail = test::BlockOf(std::span(stream).subspan(at));
    const auto message = adapter.TryParseRequest(tail);
    ASSERT_TRUE(message);
    // The finished message uses the very buffer the direct reads filled, so adding the tail did
    // not move the body.
    EXPECT_EQ(message->Body->Memory().data(), start);
    EXPECT_EQ(ToFrame(*message), frames[0]);
}

TEST(DmtpAdapterTest, NoDirectBufferForASmallRestOrWhileSkippingAnOversizedBody) {
    DmtpAdapter adapter;
    adapter.PackageSizeLimit = 1000;
    auto oversized = test::BlockOf(Serialise({{1, std::vector<std::uint8_t>(5000)}}));
    // Cuts the block to the header and 92 body bytes, as if the rest had not arrived.
    oversized.SetLength(100);
    EXPECT_FALSE(adapter.TryParseRequest(oversized));
    EXPECT_GT(adapter.SkippingLength(), 0);
    EXPECT_TRUE(adapter.DirectBodyBuffer(64).empty());
    // A refused body is skipped, not collected, so it counts as no pending body.
    EXPECT_EQ(adapter.PendingBodyMissing(), 0);

    DmtpAdapter second;
    EXPECT_EQ(second.PendingBodyMissing(), 0);
    auto partial = test::BlockOf(Serialise({{1, std::vector<std::uint8_t>(900)}}));
    // The header and 850 of 900 body bytes, which leaves 50 missing.
    partial.SetLength(8 + 850);
    EXPECT_FALSE(second.TryParseRequest(partial));
    EXPECT_EQ(second.MissingLength(), 50);
    EXPECT_EQ(second.PendingBodyMissing(), 50);
    EXPECT_TRUE(second.DirectBodyBuffer(64).empty());
    // The argument is the least amount worth a direct read: 64 is more than the 50 missing and
    // gets nothing, while 50 gets a span that ends with the body.
    EXPECT_EQ(second.DirectBodyBuffer(50).size(), 50U);
    // One byte more than the body still needs is refused.
    EXPECT_THROW(second.CommitDirectBody(51), DmtpError);
}

class LoggedAdapter : public ::testing::Test {
protected:
    void SetUp() override {
        SetUiLanguage(UiLanguage::English);
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
        // Logs the bare message, without time or level.
        sink->set_pattern("%v");
        adapter_.SetLogger(std::make_shared<spdlog::logger>("dmtp-test", sink));
    }
    // Declared before the adapter, so it is destroyed after it: the logger's sink keeps a
    // reference to this stream.
    std::ostringstream log_;
    DmtpAdapter adapter_;
};

TEST_F(LoggedAdapter, OversizedBodyIsLoggedAndSkippedInStep) {
    // The length 00 A0 00 01 is 10485761, one byte over the limit.
    auto refused = FromHex("64 6D 00 1E 00 A0 00 01");
    refused.resize(refused.size() + 10'485'761, 0x64); // a body full of "d": must not be read as headers
    const auto next = Serialise({{7, {'o', 'k'}}});
    refused.insert(refused.end(), next.begin(), next.end());

    const auto frames = Feed(adapter_, {refused});
    // Finding the next frame shows that exactly the announced number of bytes was skipped.
    EXPECT_EQ(frames, (std::vector<Frame>{{7, {'o', 'k'}}}));
    EXPECT_NE(log_.str().find("The value of parameter 'BodyLength' is' 10485761 ', which is greater than' "
                              "10485760 '."),
              std::string::npos)
        << log_.str();

    // Exactly the limit is accepted. The same adapter is used again, so this also shows that it
    // works normally after a skip.
    auto limit = FromHex("64 6D 00 1E 00 A0 00 00");
    limit.resize(limit.size() + 10'485'760, 1);
    const auto accepted = Feed(adapter_, {limit});
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0].body.size(), 10'485'760u);
}

TEST_F(LoggedAdapter, WrongHeadAndNegativeLengthAreProtocolErrors) {
    SetUiLanguage(UiLanguage::Chinese);
    // The first header starts with 65 in place of 64. The second has a good head, but its length
    // FF FF FF FF is negative as a signed value.
    for (const char* hex : {"65 6D 00 01 00 00 00 00", "64 6D 00 01 FF FF FF FF 00"}) {
        DmtpAdapter adapter;
        auto block = BlockOfHex(hex);
        EXPECT_THROW(adapter.TryParseRequest(block), DmtpProtocolError) << hex;
        // A failed header leaves no pending message and no cached bytes behind.
        EXPECT_EQ(adapter.PendingRequest(), nullptr);
        EXPECT_EQ(adapter.CachedLength(), 0);
    }
    DmtpAdapter adapter;
    auto wrong = BlockOfHex("00 00 00 00 00 00 00 00");
    try {
        adapter.TryParseRequest(wrong);
        ADD_FAILURE();
    } catch (const DmtpProtocolError& e) {
        EXPECT_STREQ(e.what(), "这可能不是Dmtp协议数据");
    }
    // The refused bytes stay unread in the block.
    EXPECT_EQ(wrong.Position(), 0);
    SetUiLanguage(UiLanguage::English);
}

TEST(DmtpAdapterTest, CacheExpiryDropsAStalePartialFrame) {
    auto now = std::chrono::steady_clock::time_point{};
    for (const bool expiry : {false, true}) {
        DmtpAdapter adapter;
        // The adapter reads the time from this variable, so the test moves it forward without
        // waiting.
        adapter.SetClock([&now] { return now; });
        AdapterOption option;
        option.CacheExpiryEnabled = expiry;
        adapter.Config(&option);
        // A header announcing four body bytes, followed by just one of them.
        auto partial = BlockOfHex("64 6D 00 05 00 00 00 04 41");
        EXPECT_FALSE(adapter.TryParseRequest(partial));
        now += std::chrono::seconds(5);
        // With expiry on, the stale part is dropped and this must parse as a new frame with flags
        // 8. With it off, the three bytes complete the old body, and flags 5 come back.
        auto rest = BlockOfHex(expiry ? "64 6D 00 08 00 00 00 00" : "42 43 44");
        auto message = adapter.TryParseRequest(rest);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->ProtocolFlags, expiry ? 8 : 5);
    }
}

TEST(DmtpAdapterTest, BindingAndConfiguration) {
    SetUiLanguage(UiLanguage::English);
    DmtpAdapter adapter;
    int owner = 0;
    adapter.OnLoaded(&owner);
    try {
        // An adapter binds once; even the same owner is refused the second time.
        adapter.OnLoaded(&owner);
        ADD_FAILURE();
    } catch (const DmtpError& e) {
        EXPECT_STREQ(e.what(),
                     "This adapter is already in use by another terminal, please create a new object.");
    }
    EXPECT_THROW(adapter.Config(nullptr), ArgumentNull);
    AdapterOption option;
    option.PackageSizeLimit = 4;
    adapter.Config(&option);
    EXPECT_EQ(adapter.PackageSizeLimit, 4);
    EXPECT_FALSE(adapter.CacheExpiryEnabled);
    // Five body bytes against a limit of 4. The first call reads and refuses the header, the
    // second passes over the body, and the third finds the frame with flags 2.
    auto over = BlockOfHex("64 6D 00 01 00 00 00 05 01 02 03 04 05 64 6D 00 02 00 00 00 00");
    EXPECT_FALSE(adapter.TryParseRequest(over));
    EXPECT_FALSE(adapter.TryParseRequest(over)); // skips the refused body
    auto message = adapter.TryParseRequest(over);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->ProtocolFlags, 2);
}

} // namespace
} // namespace pelmo::dmtp
