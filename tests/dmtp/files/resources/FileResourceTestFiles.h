#pragma once

// Small helpers of the file resource tests: resources without a controller, owners that can
// go offline, and file contents as text.
#include "dmtp/files/resources/FileResourceInfoFactory.h"
#include "dmtp/files/resources/FileResourceOwner.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelmo::dmtp::test {

inline std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

inline void WriteText(const std::string& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A push of `length` bytes cut into sections of `size`, with `handle` stamped in.
inline std::shared_ptr<FileResourceInfo> PushInfo(std::int64_t length, std::int32_t size,
                                                  std::int32_t handle = 7) {
    auto remote = std::make_shared<RemoteFileInfo>();
    remote->Name = "scan.pdf";
    remote->Length = length;
    auto info = FileResourceInfoFactory::Create(std::move(remote), size);
    FileResourceInfoFactory::SetHandle(*info, handle);
    return info;
}

// An owner whose connection the test switches on and off.
struct TestOwner {
    std::shared_ptr<int> identity = std::make_shared<int>(0);
    std::shared_ptr<std::atomic<bool>> online = std::make_shared<std::atomic<bool>>(true);

    FileResourceOwner Owner() const {
        return {identity, [online = online] { return online->load(); }};
    }
};

} // namespace pelmo::dmtp::test
