#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace pelmo::printersim {

// The file a printer pushes: its length and a way to read any part of it. Sections are read
// as they are sent, so a large file never sits in the printer's memory whole.
struct SimFileSource {
    std::int64_t length = 0;
    // Fills `into` with the bytes from `offset` on; throws when they cannot be read.
    std::function<void(std::int64_t offset, std::span<std::uint8_t> into)> read;

    static SimFileSource Bytes(std::vector<std::uint8_t> bytes);
    // A file on the printer's disk, read with pread; throws std::runtime_error when it cannot
    // be opened.
    static SimFileSource File(const std::string& path);
    // `length` bytes whose value depends on their offset, so that a byte written at the wrong
    // place shows up; no memory is held for them.
    static SimFileSource Pattern(std::int64_t length);
    static std::uint8_t PatternByte(std::int64_t offset);

    std::vector<std::uint8_t> Read(std::int64_t offset, std::int64_t count) const;
};

} // namespace pelmo::printersim
