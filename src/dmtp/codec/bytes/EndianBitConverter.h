#pragma once

#include "dmtp/codec/bytes/EndianType.h"

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace pelmo::dmtp {

// Rearranges the bytes of integers between their little-endian form and one of the four
// byte orders. Values are formed little-endian (b0 the least significant byte) and then
// permuted; reading applies the inverse permutation.
class EndianBitConverter {
public:
    // The shared converter of that order; an undefined value fails with InvalidEnum.
    static const EndianBitConverter& GetBitConverter(EndianType type);

    EndianType Type() const { return type_; }

    // Reads a 16- or 32-bit value; fewer than its width of bytes fail with the
    // ValueLessThan text ("Length", count, width).
    template <std::integral T>
    requires(sizeof(T) == 2 || sizeof(T) == 4) T To(const std::uint8_t* bytes, std::int32_t count)
    const {
        CheckCount(count, sizeof(T));
        return UnsafeTo<T>(bytes);
    }

    template <std::integral T> T UnsafeTo(const std::uint8_t* bytes) const {
        if constexpr (sizeof(T) == 1) {
            CheckSingleByte();
            return static_cast<T>(bytes[0]);
        } else {
            std::array<std::uint8_t, sizeof(T)> little{};
            for (std::size_t i = 0; i < sizeof(T); ++i) {
                little[SourceIndex(i, sizeof(T))] = bytes[i];
            }
            std::make_unsigned_t<T> value = 0;
            for (std::size_t i = sizeof(T); i-- > 0;) {
                value = static_cast<std::make_unsigned_t<T>>((value << 8) | little[i]);
            }
            return static_cast<T>(value);
        }
    }

    template <std::integral T> void UnsafeWriteBytes(std::uint8_t* out, T value) const {
        if constexpr (sizeof(T) == 1) {
            CheckSingleByte();
            out[0] = static_cast<std::uint8_t>(value);
        } else {
            auto bits = static_cast<std::make_unsigned_t<T>>(value);
            std::array<std::uint8_t, sizeof(T)> little{};
            for (std::size_t i = 0; i < sizeof(T); ++i) {
                little[i] = static_cast<std::uint8_t>(bits >> (8 * i));
            }
            for (std::size_t i = 0; i < sizeof(T); ++i) {
                out[i] = little[SourceIndex(i, sizeof(T))];
            }
        }
    }

private:
    explicit constexpr EndianBitConverter(EndianType type) : type_(type) {}

    // Which little-endian byte goes to position i of a value of `width` bytes.
    constexpr std::size_t SourceIndex(std::size_t i, std::size_t width) const {
        switch (type_) {
        case EndianType::Little:
            return i;
        case EndianType::Big:
            return width - 1 - i;
        case EndianType::LittleSwap:
            return i ^ 1;
        case EndianType::BigSwap:
            // For 16-bit values every order but Little exchanges the two bytes.
            return width == 2 ? 1 - i : (width - 1 - i) ^ 1;
        }
        return i;
    }

    static void CheckCount(std::int32_t count, std::size_t width);
    void CheckSingleByte() const;

    EndianType type_;
};

} // namespace pelmo::dmtp
