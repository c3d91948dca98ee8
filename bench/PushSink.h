#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace pelmo::bench {

// The least a receiver can do with a printer's push: one blocking socket that completes the
// handshake, then reads each frame into one reused buffer, writes a section's bytes straight
// from there with pwrite and answers with the printer's own records. The baseline the
// client's file transfer is measured against.
class PushSink {
public:
    // Connects to the printer on 127.0.0.1:`port` and waits for its handshake answer; throws
    // when it cannot. Files land in `folder` under the names the printer gives them.
    PushSink(std::uint16_t port, std::filesystem::path folder);
    ~PushSink();
    PushSink(const PushSink&) = delete;
    PushSink& operator=(const PushSink&) = delete;

private:
    void Serve();
    void OnFrame(std::uint16_t flag);
    void Send(std::uint16_t flag, const std::string& body);

    int socket_ = -1;
    int file_ = -1;
    std::filesystem::path folder_;
    std::vector<std::uint8_t> body_;
    std::thread thread_;
};

} // namespace pelmo::bench
