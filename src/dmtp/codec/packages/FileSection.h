#pragma once

#include "dmtp/codec/bytes/IPackage.h"

#include <cstdint>

namespace pelmo::dmtp {

// One section of a file resource.
class FileSection : public IPackage {
public:
    // Section state: 0 not yet written, 3 writing failed, 4 finished.
    static constexpr std::uint8_t kStatusDefault = 0;
    static constexpr std::uint8_t kStatusFailed = 3;
    static constexpr std::uint8_t kStatusFinished = 4;

    std::uint8_t Status = kStatusDefault;
    std::int32_t ResourceHandle = 0;
    std::int64_t Offset = 0;
    std::int32_t Length = 0;
    std::int32_t Index = 0;

    void Package(ByteBlock& block) const override;
    void Unpackage(ByteBlock& block) override;

    // The same section of the same resource, whatever its state.
    friend bool operator==(const FileSection& a, const FileSection& b) {
        return a.Index == b.Index && a.Offset == b.Offset && a.Length == b.Length &&
               a.ResourceHandle == b.ResourceHandle;
    }
};

} // namespace pelmo::dmtp
