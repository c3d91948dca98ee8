#pragma once

#include "ArrivalWriter.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pelmo::bench {

// The simplest receivers of a printer's push, the references the client's file transfer is
// measured against: one blocking socket that completes the handshake, then reads each frame
// into one reused buffer and answers with the printer's own records. How a section's bytes
// reach the disk is the sink's kind.
class PushSink {
public:
    enum class Kind {
        // Written with pwrite straight from where they were received, once the frame is in.
        WriteWhole,
        // Written by a second thread while the rest of the frame is still arriving.
        WriteAsTheyArrive,
        // Not written at all: the protocol's own ceiling on this transport.
        AnswerOnly,
    };

    // Connects to the printer on 127.0.0.1:`port` and waits for its handshake answer; throws
    // when it cannot. Files land in `folder` under the names the printer gives them.
    PushSink(std::uint16_t port, std::filesystem::path folder, Kind kind = Kind::WriteWhole);
    ~PushSink();
    PushSink(const PushSink&) = delete;
    PushSink& operator=(const PushSink&) = delete;

private:
    void Serve();
    // Reads a section's body of `length` bytes, handing its bytes to the writer as they come.
    bool ReceiveSection(std::size_t length);
    void OnFrame(std::uint16_t flag);
    void WriteSection(const std::uint8_t* data, std::size_t size, off_t offset);
    void Send(std::uint16_t flag, const std::string& body);

    const Kind kind_;
    int socket_ = -1;
    int file_ = -1;
    std::filesystem::path folder_;
    std::vector<std::uint8_t> body_;
    std::unique_ptr<ArrivalWriter> writer_;
    std::thread thread_;
};

} // namespace pelmo::bench
