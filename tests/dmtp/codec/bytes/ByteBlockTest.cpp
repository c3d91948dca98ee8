/*
 * Pins the exact bytes that ByteBlock writes and reads, the byte orders of EndianBitConverter, and
 * how a block grows, moves and gives back its buffer. The encoding table runs writer and reader
 * apart, both against the same hex text, so two matching mistakes cannot cancel out. The failure
 * tests look at Position and Length after the throw as well as at the exception. Error texts
 * depend on the language chosen through SetUiLanguage, which outlasts a single test, so several
 * tests set it before comparing a message.
 */
#include "dmtp/support/CountingArrayPool.h"
#include "dmtp/support/Hex.h"

#include "dmtp/codec/bytes/EndianBitConverter.h"
#include "dmtp/codec/texts/DmtpErrors.h"
#include "dmtp/codec/texts/UiLanguage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>

namespace pelmo::dmtp {
namespace {

using test::BlockOfHex;
using test::FromHex;
using test::ToHex;

// One encoding case: how to write the value, the exact bytes, and a reader that checks the
// value read back and that it consumed every byte.
struct EncodingCase {
    const char* name;
    std::function<void(ByteBlock&)> write;
    // Serves twice: as the expected output of write and, parsed into a new block, as the input of
    // readAndCheck.
    const char* hex;
    std::function<void(ByteBlock&)> readAndCheck;
};

std::string Repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

TEST(ByteBlockEncodingTest, ValuesToBytesAndBack) {
    // The written word carries the kind in its top two bits and the ticks below them. UTC sets bit
    // 62, so the leading 08 of these ticks becomes 48 in the expected bytes. Unlike the integers
    // in the table, the word is written with its high byte first.
    const auto utc = DmtpDateTime::FromUtcTicks(0x08DC0B3F7ABFC080);
    const EncodingCase cases[] = {
        {"i32 1", [](ByteBlock& b) { b.WriteInt32(1); }, "01 00 00 00",
         [](ByteBlock& b) { EXPECT_EQ(b.ReadInt32(), 1); }},
        {"u16 0x1234", [](ByteBlock& b) { b.WriteUInt16(0x1234); }, "34 12",
         [](ByteBlock& b) { EXPECT_EQ(b.ReadUInt16(), 0x1234); }},
        {"i64 -1", [](ByteBlock& b) { b.WriteInt64(-1); }, "FF FF FF FF FF FF FF FF",
         [](ByteBlock& b) { EXPECT_EQ(b.ReadInt64(), -1); }},
        {"u8", [](ByteBlock& b) { b.WriteByte(0xAB); }, "AB",
         [](ByteBlock& b) { EXPECT_EQ(b.ReadByte(), 0xAB); }},
        {"boolean true", [](ByteBlock& b) { b.WriteBoolean(true); }, "01",
         [](ByteBlock& b) { EXPECT_TRUE(b.ReadBoolean()); }},
        {"text1 null", [](ByteBlock& b) { b.WriteString(std::nullopt, FixedHeaderType::Byte); }, "FF",
         [](ByteBlock& b) { EXPECT_EQ(b.ReadString(FixedHeaderType::Byte), std::nullopt); }},
        {"text1 empty", [](ByteBlock& b) { b.WriteString("", FixedHeaderType::Byte); }, "00",
         [](ByteBlock& b) { EXPECT_EQ(b.ReadString(FixedHeaderType::Byte), ""); }},
        {"text2 null", [](ByteBlock& b) { b.WriteString(std::nullopt, FixedHeaderType::Ushort); }, "FF FF",
         [](ByteBlock& b) { EXPECT_EQ(b.ReadString(FixedHeaderType::Ushort), std::nullopt); }},
        {"text4 null", [](ByteBlock& b) { b.WriteString(std::nullopt, FixedHeaderType::Int); }, "FF FF FF 7F",
         [](ByteBlock& b) { EXPECT_EQ(b.ReadString(FixedHeaderType::Int), std::nullopt); }},
        {"text2 abc", [](ByteBlock& b) { b.WriteString("abc", FixedHeaderType::Ushort); }, "03 00 61 62 63",
         [](ByteBlock& b) { EXPECT_EQ(b.ReadString(FixedHeaderType::Ushort), "abc"); }},
        {"text4 abc", [](ByteBlock& b) { b.WriteString("abc", FixedHeaderType::Int); },
         "03 00 00 00 61 62 63", [](ByteBlock& b) { EXPECT_EQ(b.ReadString(FixedHeaderType::Int), "abc"); }},
        {"text1 张三", [](ByteBlock& b) { b.WriteString("张三", FixedHeaderType::Byte); },
         "06 E5 BC A0 E4 B8 89",
         [](ByteBlock& b) { EXPECT_EQ(b.ReadString(FixedHeaderType::Byte), "张三"); }},
        {"VarUInt32 0", [](ByteBlock& b) { EXPECT_EQ(b.WriteVarUInt32(0), 1); }, "00",
         [](ByteBlock& b) { EXPECT_EQ(b.ReadVarUInt32(), 0u); }},
        {"VarUInt32 127", [](ByteBlock& b) { b.WriteVarUInt32(127); }, "7F",
         [](ByteBlock& b) { EXPECT_EQ(b.ReadVarUInt32(), 127u); }},
        {"VarUInt32 128", [](ByteBlock& b) { b.WriteVarUInt32(128); }, "80 01",
         [](ByteBlock& b) { EXPECT_EQ(b.ReadVarUInt32(), 128u); }},
        {"VarUInt32 300", [](ByteBlock& b) { b.WriteVarUInt32(300); }, "AC 02",
         [](ByteBlock& b) { EXPECT_EQ(b.ReadVarUInt32(), 300u); }},
        {"VarUInt32 max", [](ByteBlock& b) { EXPECT_EQ(b.WriteVarUInt32(4294967295u), 5); }, "FF FF FF FF 0F",
         [](ByteBlock& b) { EXPECT_EQ(b.ReadVarUInt32(), 4294967295u); }},
        {"byte-block null", [](ByteBlock& b) { b.WriteByteBlock(nullptr); }, "00",
         [](ByteBlock& b) { EXPECT_EQ(b.ReadByteBlock(), nullptr); }},
        {"byte-block empty",
         [](ByteBlock& b) {
             // The prefix is the length plus one as a VarUInt32, which leaves 00 free to mean
             // null. An empty block is therefore 01 and a block of one byte starts with 02.
             ByteBlock empty;
             b.WriteByteBlock(&empty);
         },
         "01",
         [](ByteBlock& b) {
             auto block = b.ReadByteBlock();
             ASSERT_NE(block, nullptr);
             EXPECT_EQ(block->Length(), 0);
         }},
        {"byte-block AA",
         [](ByteBlock& b) {
             auto one = BlockOfHex("AA");
             one.SetPosition(1); // its Position plays no part
             b.WriteByteBlock(&one);
         },
         "02 AA",
         [](ByteBlock& b) {
             auto block = b.ReadByteBlock();
             ASSERT_NE(block, nullptr);
             EXPECT_EQ(ToHex(block->Memory()), "AA");
             EXPECT_EQ(block->Position(), 0);
         }},
        {"byte-block memory null", [](ByteBlock& b) { b.WriteByteBlockMemory(std::nullopt); }, "00",
         [](ByteBlock& b) { EXPECT_EQ(b.ReadByteBlockMemory(), std::nullopt); }},
        {"byte-block memory AA BB",
         [](ByteBlock& b) {
             // Two bytes give the prefix 03, by the same length-plus-one rule as a whole block.
             const std::uint8_t bytes[] = {0xAA, 0xBB};
             b.WriteByteBlockMemory(std::span<const std::uint8_t>(bytes));
         },
         "03 AA BB",
         [](ByteBlock& b) {
             const auto bytes = b.ReadByteBlockMemory();
             ASSERT_TRUE(bytes.has_value());
             EXPECT_EQ(ToHex(*bytes), "AA BB");
             // A view into the block, not a copy.
             EXPECT_EQ(bytes->data(), b.Memory().data() + 1);
         }},
        {"bytes null", [](ByteBlock& b) { b.WriteBytesPackage(std::nullopt); }, "FF FF FF FF",
         [](ByteBlock& b) { EXPECT_EQ(b.ReadBytesPackage(), std::nullopt); }},
        {"bytes empty", [](ByteBlock& b) { b.WriteBytesPackage(std::span<const std::uint8_t>()); },
         "00 00 00 00",
         [](ByteBlock& b) {
             // Null is the prefix FF FF FF FF and empty is a zero length, so a reader must keep
             // the two apart: here a value is present and has no bytes.
             auto bytes = b.ReadBytesPackage();
             ASSERT_TRUE(bytes.has_value());
             EXPECT_TRUE(bytes->empty());
         }},
        {"bytes 01 02",
         [](ByteBlock& b) {
             // The 9 lies before the offset and must not be written: offset 1 and count 2 select
             // 01 02. This prefix is the plain length in four bytes, low byte first, with no one
             // added.
             const std::uint8_t array[] = {9, 1, 2};
             b.WriteBytesPackage(array, 1, 2);
         },
         "02 00 00 00 01 02",
         [](ByteBlock& b) {
             auto bytes = b.ReadBytesPackageMemory();
             ASSERT_TRUE(bytes.has_value());
             EXPECT_EQ(ToHex(*bytes), "01 02");
         }},
        {"absent package", [](ByteBlock& b) { b.WritePackage(nullptr); }, "00",
         [](ByteBlock& b) { EXPECT_TRUE(b.ReadIsNull()); }},
        {"date-time UTC", [&](ByteBlock& b) { b.WriteDateTime(utc); }, "48 DC 0B 3F 7A BF C0 80",
         [&](ByteBlock& b) {
             // The reader splits the word again: bit 62 becomes Kind, and Ticks comes back without
             // it, so 48 DC ... returns as 0x08DC....
             const auto read = b.ReadDateTime();
             EXPECT_EQ(read, utc);
             EXPECT_EQ(read.Kind(), DateTimeKind::Utc);
             EXPECT_EQ(read.Ticks(), 0x08DC0B3F7ABFC080);
         }},
        {"date-time unspecified",
         [](ByteBlock& b) { b.WriteDateTime(DmtpDateTime::FromUnspecifiedTicks(1)); },
         "00 00 00 00 00 00 00 01",
         [](ByteBlock& b) { EXPECT_EQ(b.ReadDateTime().Kind(), DateTimeKind::Unspecified); }},
        {"date-time both kind bits", [](ByteBlock& b) { b.WriteDateTime(DmtpDateTime::FromWord(~0ull)); },
         "FF FF FF FF FF FF FF FF", [](ByteBlock& b) { EXPECT_EQ(b.ReadDateTime().Word(), ~0ull); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteBlock written;
        c.write(written);
        EXPECT_EQ(ToHex(written.Memory()), c.hex);
        // Writing starts at zero and only appends here, so the cursor must end exactly at Length.
        EXPECT_EQ(written.Position(), written.Length());

        // A new block built from the hex text, not the written one, so the reader is tested even
        // where the writer went wrong.
        auto read = BlockOfHex(c.hex);
        c.readAndCheck(read);
        // Catches a reader that returns the right value but leaves bytes behind, which would put
        // the next field out of step.
        EXPECT_EQ(read.CanReadLength(), 0);
    }
}

TEST(ByteBlockEncodingTest, DateTime20240102IsTheUtcTickCount) {
    // 2024-01-02 03:04:05 UTC as ticks since 0001-01-01.
    const std::int64_t unixSeconds = 1704164645;
    // Ties the tick constant used by the other date tests to a calendar date, by adding the
    // seconds since 1970 to the ticks of the Unix epoch.
    const auto ticks = DmtpDateTime::kUnixEpochTicks + unixSeconds * DmtpDateTime::kTicksPerSecond;
    EXPECT_EQ(ticks, 0x08DC0B3F7ABFC080);
}

TEST(ByteBlockEncodingTest, LocalDateTimeIsStoredAsUtcWithBit63) {
    const char* saved = std::getenv("TZ");
    // Copied into a string because the pointer from getenv may stop being valid once setenv
    // changes the variable. The null test on saved is kept apart, so that an unset variable is not
    // restored as an empty one.
    const std::string previous = saved ? saved : "";
    // POSIX states the offset as what is added to local time to reach UTC, so minus eight means a
    // zone eight hours ahead.
    setenv("TZ", "CST-8", 1); // UTC+8, no daylight saving
    // Makes the C library take up the changed TZ for the conversions that follow.
    tzset();
    const std::int64_t localTicks = 0x08DC0B3F7ABFC080; // 03:04:05 local
    const auto local = DmtpDateTime::FromLocalTicks(localTicks);
    EXPECT_EQ(local.Kind(), DateTimeKind::Local);
    // The two kind bits read as binary 10: bit 63 set, bit 62 clear.
    EXPECT_EQ(local.Word() >> 62, 2u);
    // The stored ticks are UTC: 03:04:05 local becomes 19:04:05 on the day before. LocalTicks adds
    // the eight hours back.
    EXPECT_EQ(local.Ticks(), localTicks - 8 * 3600 * DmtpDateTime::kTicksPerSecond);
    EXPECT_EQ(local.LocalTicks(), localTicks);

    ByteBlock block;
    block.WriteDateTime(local);
    // Writing left the cursor behind the value, so it is moved back before reading.
    block.SetPosition(0);
    EXPECT_EQ(block.ReadDateTime(), local);
    // The environment belongs to the whole process, so the zone is put back for later tests. A
    // failed EXPECT above does not end the test, so this point is still reached.
    if (saved) {
        setenv("TZ", previous.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

// With a one-byte prefix FF stands for null, so 254 bytes is the longest text that fits; with two
// bytes it is 65534. The limit counts UTF-8 bytes, not characters: 85 characters of three bytes
// each make 255 and are refused.
TEST(ByteBlockEncodingTest, TextLimitsLeaveTheBlockUnchanged) {
    SetUiLanguage(UiLanguage::English);
    struct Case {
        std::string text;
        FixedHeaderType type;
        bool fits;
    };
    const Case cases[] = {
        {std::string(254, 'a'), FixedHeaderType::Byte, true},
        {std::string(255, 'a'), FixedHeaderType::Byte, false},
        {Repeat("张", 85), FixedHeaderType::Byte, false},
        {std::string(65534, 'a'), FixedHeaderType::Ushort, true},
        {std::string(65535, 'a'), FixedHeaderType::Ushort, false},
    };
    for (const auto& c : cases) {
        ByteBlock block;
        // One byte goes in first so that an unchanged block differs from an empty one: after a
        // refused text both Position and Length must still be 1.
        block.WriteByte(7);
        if (c.fits) {
            block.WriteString(c.text, c.type);
            // Steps over the leading 7 to the prefix of the text.
            block.SetPosition(1);
            EXPECT_EQ(block.ReadString(c.type), c.text);
            continue;
        }
        try {
            block.WriteString(c.text, c.type);
            ADD_FAILURE() << "accepted " << c.text.size() << " bytes";
        } catch (const ArgumentOutOfRange& e) {
            const auto limit = c.type == FixedHeaderType::Byte ? "255" : "65535";
            EXPECT_EQ(std::string(e.what()), "The value of parameter 'value' is' " +
                                                 std::to_string(c.text.size()) +
                                                 " ', which is greater than' " + limit + " '.");
        }
        // The length has to be checked before the prefix goes out; a prefix written first would
        // show here as a larger Position.
        EXPECT_EQ(block.Position(), 1);
        EXPECT_EQ(block.Length(), 1);
    }
}

TEST(ByteBlockEncodingTest, ReadFailures) {
    SetUiLanguage(UiLanguage::Chinese);
    {
        // A presence flag is 00 for null or 01 for present, so 02 is neither.
        auto block = BlockOfHex("02");
        EXPECT_THROW(
            {
                try {
                    block.ReadIsNull();
                } catch (const DmtpError& e) {
                    EXPECT_STREQ(e.what(), "标识既非Null，也非NotNull，可能是流位置发生了错误。");
                    // The inner catch compares the message, and the rethrow lets the surrounding
                    // EXPECT_THROW check the type too.
                    throw;
                }
            },
            DmtpError);
    }
    {
        // Three bytes are too few for an int32. The message carries both sizes, and the cursor has
        // not moved.
        auto block = BlockOfHex("01 02 03");
        try {
            block.ReadInt32();
            ADD_FAILURE();
        } catch (const ArgumentOutOfRange& e) {
            EXPECT_STREQ(e.what(), "参数‘size’的值为’3‘，小于‘4’。");
        }
        EXPECT_EQ(block.Position(), 0);
    }
    SetUiLanguage(UiLanguage::English);

    // Payloads are bounded by Length: the bytes after it (stale pool content) are never read,
    // and a failed payload leaves Position after its prefix.
    struct Case {
        const char* name;
        const char* hex;
        std::function<void(ByteBlock&)> read;
        // Zero when the prefix itself cannot be read, otherwise the size of the prefix. In the
        // 2^31 cases 81 80 80 80 08 decodes to 2^31 + 1; less the one that marks presence, that is
        // one more than an int32 can hold, so it is refused with Position at 5.
        int positionAfter;
    };
    const Case cases[] = {
        {"text1 past end", "05 61 62", [](ByteBlock& b) { b.ReadString(FixedHeaderType::Byte); }, 1},
        {"text4 negative", "FE FF FF FF 61", [](ByteBlock& b) { b.ReadString(FixedHeaderType::Int); }, 4},
        {"text2 short prefix", "05", [](ByteBlock& b) { b.ReadString(FixedHeaderType::Ushort); }, 0},
        {"byte-block past end", "05 AA", [](ByteBlock& b) { b.ReadByteBlock(); }, 1},
        {"byte-block 2^31", "81 80 80 80 08", [](ByteBlock& b) { b.ReadByteBlock(); }, 5},
        {"byte-block memory past end", "05 AA", [](ByteBlock& b) { b.ReadByteBlockMemory(); }, 1},
        {"byte-block memory 2^31", "81 80 80 80 08", [](ByteBlock& b) { b.ReadByteBlockMemory(); }, 5},
        {"bytes past end", "10 00 00 00 AA", [](ByteBlock& b) { b.ReadBytesPackage(); }, 4},
        {"bytes 2 GiB", "FF FF FF 7F", [](ByteBlock& b) { b.ReadBytesPackage(); }, 4},
        {"VarUInt32 unfinished", "80 80", [](ByteBlock& b) { b.ReadVarUInt32(); }, 0},
        {"VarUInt32 sixth byte", "80 80 80 80 80 00", [](ByteBlock& b) { b.ReadVarUInt32(); }, 0},
        {"VarUInt32 fifth above 0F", "FF FF FF FF 1F", [](ByteBlock& b) { b.ReadVarUInt32(); }, 0},
        {"byte on empty", "", [](ByteBlock& b) { b.ReadBoolean(); }, 0},
        {"date-time short", "01 02 03 04 05 06 07", [](ByteBlock& b) { b.ReadDateTime(); }, 0},
    };
    // The same prefix can mean different things: FF FF FF 7F is null for a text with a four-byte
    // prefix, but for a bytes package it is a real length of 2147483647. For VarUInt32, four bytes
    // supply 28 bits, so the fifth may add only four more: 0F is its highest value and 1F would
    // overflow.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = FromHex(c.hex);
        ByteBlock block(64);
        // Stale bytes beyond Length that a read must not reach.
        auto span = block.GetSpan(64);
        // The filler is ordinary readable data, so a read that ran past Length would succeed and
        // the expected exception would not come.
        std::fill(span.begin(), span.end(), std::uint8_t{0x41});
        block.Write(bytes);
        // Sets the readable end at the bytes of the case, although the buffer behind it is larger.
        block.SetLength(static_cast<std::int32_t>(bytes.size()));
        block.SetPosition(0);
        EXPECT_THROW(c.read(block), ArgumentOutOfRange);
        EXPECT_EQ(block.Position(), c.positionAfter);
    }
}

TEST(ByteBlockEncodingTest, InvalidUtf8BecomesReplacementCharacters) {
    // The prefix covers four bytes: a valid 61, a stray FF, and the first two bytes of a
    // three-byte character. Each of the three bad bytes becomes its own U+FFFD, and the read does
    // not fail.
    auto block = BlockOfHex("04 61 FF E5 BC");
    EXPECT_EQ(block.ReadString(FixedHeaderType::Byte), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(ByteBlockEncodingTest, NestedPackagePresenceAndMisc) {
    // One byte per call: 01 says a package is present, 05 reads as true and 00 as false.
    auto block = BlockOfHex("01 05 00");
    EXPECT_FALSE(block.ReadIsNull());
    EXPECT_TRUE(block.ReadBoolean()); // any non-zero byte is true
    EXPECT_FALSE(block.ReadBoolean());
}

TEST(EndianBitConverterTest, FourByteOrders) {
    const std::pair<EndianType, const char*> cases[] = {
        {EndianType::Little, "44 33 22 11"},
        {EndianType::Big, "11 22 33 44"},
        {EndianType::LittleSwap, "33 44 11 22"},
        {EndianType::BigSwap, "22 11 44 33"},
    };
    // The swapped orders exchange the bytes inside each 16-bit half: Big 11 22 33 44 becomes
    // BigSwap 22 11 44 33, and Little 44 33 22 11 becomes LittleSwap 33 44 11 22.
    for (const auto& [type, hex] : cases) {
        const auto& converter = EndianBitConverter::GetBitConverter(type);
        std::uint8_t out[4];
        converter.UnsafeWriteBytes(out, std::uint32_t{0x11223344});
        EXPECT_EQ(ToHex(out), hex);
        EXPECT_EQ(converter.To<std::uint32_t>(out, 4), 0x11223344u);
        // 64-bit values round-trip through the same rearrangement.
        std::uint8_t wide[8];
        converter.UnsafeWriteBytes(wide, std::int64_t{0x0102030405060708});
        EXPECT_EQ(converter.UnsafeTo<std::int64_t>(wide), 0x0102030405060708);
        // Every order but Little exchanges the two bytes of a 16-bit value.
        std::uint8_t narrow[2];
        converter.UnsafeWriteBytes(narrow, std::uint16_t{0x1234});
        EXPECT_EQ(ToHex(narrow), type == EndianType::Little ? "34 12" : "12 34");
    }
    SetUiLanguage(UiLanguage::English);
    const std::uint8_t three[] = {1, 2, 3};
    try {
        // To checks the length it is given against the size of the type, so 3 is refused for a
        // four-byte integer.
        EndianBitConverter::GetBitConverter(EndianType::Big).To<std::int32_t>(three, 3);
        ADD_FAILURE();
    } catch (const ArgumentOutOfRange& e) {
        EXPECT_STREQ(e.what(), "The value of parameter 'Length' is' 3 ', which is less than' 4 '.");
    }
    // The cast makes a value outside the four orders tested above, which has no converter.
    EXPECT_THROW(EndianBitConverter::GetBitConverter(static_cast<EndianType>(9)), InvalidEnum);
    // A one-byte type is refused by the Big converter, while the Little one below reads it and
    // returns the first byte.
    EXPECT_THROW(EndianBitConverter::GetBitConverter(EndianType::Big).UnsafeTo<std::uint8_t>(three),
                 NotSupported);
    EXPECT_EQ(EndianBitConverter::GetBitConverter(EndianType::Little).UnsafeTo<std::uint8_t>(three), 1);
}

TEST(ByteBlockTest, GrowthAndCursor) {
    // A request for zero still gets a buffer of at least 16 bytes.
    ByteBlock fresh(0);
    EXPECT_GE(fresh.Capacity(), 16);
    EXPECT_EQ(fresh.Length(), 0);

    ByteBlock growing(16);
    ASSERT_EQ(growing.Capacity(), 16);
    // Forty bytes do not fit in 16, so the buffer must grow to at least 64, while Length counts
    // just the bytes written.
    growing.Write(std::vector<std::uint8_t>(40, 1));
    EXPECT_GE(growing.Capacity(), 64);
    EXPECT_EQ(growing.Length(), 40);

    ByteBlock advancing(16);
    // Moves the cursor without writing, and Length follows it, so those five bytes count as
    // content.
    advancing.Advance(5);
    EXPECT_EQ(advancing.Position(), 5);
    EXPECT_EQ(advancing.Length(), 5);

    // An empty write changes nothing.
    advancing.Write(std::span<const std::uint8_t>());
    EXPECT_EQ(advancing.Length(), 5);
    // Length may not exceed the capacity; SetLength throws and does not grow the buffer. The call
    // is repeated below to compare its message.
    EXPECT_THROW(advancing.SetLength(advancing.Capacity() + 1), DmtpError);
    try {
        advancing.SetLength(advancing.Capacity() + 1);
    } catch (const DmtpError& e) {
        EXPECT_STREQ(e.what(), "设置值超出容量");
    }

    auto text = BlockOfHex("61 62 63 64");
    EXPECT_EQ(text.ToString(), "abcd");
    // The arguments are offset and count: 1 and 2 select "bc". Offset 3 with count 2 would end at
    // 5, past the four bytes present.
    EXPECT_EQ(text.ToString(1, 2), "bc");
    EXPECT_THROW(text.ToString(3, 2), ArgumentOutOfRange);
}

using test::CountingPool;

TEST(ByteBlockTest, DisposeReturnsTheBufferOnceAndThenRefusesUse) {
    CountingPool pool;
    {
        ByteBlock block(32, pool);
        block.WriteInt32(5);
        block.Dispose();
        // Disposing again must do nothing. A second Return would let the pool hand the same array
        // to two holders.
        block.Dispose();
        EXPECT_EQ(pool.returned, 1);
        EXPECT_TRUE(block.IsDisposed());
        EXPECT_EQ(block.Length(), 0);
        EXPECT_THROW(block.Write("x"), ObjectDisposed);
        EXPECT_THROW(block.SetLength(0), ObjectDisposed);
        EXPECT_THROW(block.Reset(), ObjectDisposed);
        EXPECT_THROW(block.Memory(), ObjectDisposed);
        EXPECT_THROW(block.TotalMemory(), ObjectDisposed);
        EXPECT_THROW(block.ToString(0, 0), ObjectDisposed);
        // Reading reports a range error instead: Length is now 0, so four bytes are not there to
        // read.
        EXPECT_THROW(block.ReadInt32(), ArgumentOutOfRange);
        ByteBlock other(16, pool);
        // A disposed block is refused as the source of a nested write too, not just as its target.
        EXPECT_THROW(other.WriteByteBlock(&block), ObjectDisposed);
    }
    // Checked after the scope, when the destructors have run: other has given its buffer back, and
    // the disposed block has not done so again.
    EXPECT_EQ(pool.returned, pool.rented);

    // Moving hands the buffer on; only the last holder returns it.
    CountingPool moves;
    {
        ByteBlock first(16, moves);
        // From here second owns the buffer, and the destructor of first must not return it.
        ByteBlock second = std::move(first);
        ByteBlock third(16, moves);
        // Assigning over a block that holds a buffer returns that one first, then takes over the
        // other. Two were rented, so two are returned by the end of the scope.
        third = std::move(second);
        EXPECT_EQ(moves.returned, 1); // third's own buffer
    }
    EXPECT_EQ(moves.returned, 2);
}

TEST(ByteBlockTest, SetCapacityKeepsContentOnRequest) {
    auto block = BlockOfHex("01 02 03");
    // The second argument asks for the old content to be carried into the larger buffer.
    block.SetCapacity(1024, true);
    EXPECT_GE(block.Capacity(), 1024);
    EXPECT_EQ(ToHex(block.Memory()), "01 02 03");
}

} // namespace
} // namespace pelmo::dmtp
