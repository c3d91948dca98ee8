/*
 * Plays the receiving end of file pushes over a raw socket: it connects to a printer, shakes
 * hands, then answers push requests on its own thread. Serve reads a frame and hands it to
 * OnFrame, which opens the file, takes in sections or closes the file, and replies with the
 * request's flag plus one. With an arrival writer, section bytes are handed over for writing while
 * the rest of the frame is still coming in. The body buffer and the file belong to the serving
 * thread once it runs, and one push is handled at a time.
 */
#include "PushSink.h"

#include "BenchLink.h"
#include "SimFileRecords.h"
#include "SimFrame.h"
#include "WholeIo.h"

#include "dmtp/codec/json/DmtpJsonBodies.h"
#include "dmtp/codec/json/DmtpJsonContext.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <span>
#include <stdexcept>

namespace pelmo::bench {

namespace {

constexpr std::uint16_t kHandshakeRequest = 1;
constexpr std::uint16_t kHandshakeResponse = 2;
// The file-transfer block at its default start.
constexpr std::uint16_t kPushInfoRequest = 34;
constexpr std::uint16_t kPushSectionRequest = 36;
constexpr std::uint16_t kFinishedRequest = 38;

} // namespace

PushSink::PushSink(std::uint16_t port, std::filesystem::path folder, Kind kind)
    : kind_(kind), folder_(std::move(folder)) {
    if (kind_ == Kind::WriteAsTheyArrive) {
        writer_ = std::make_unique<ArrivalWriter>();
    }
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket_ < 0 || ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A constructor that throws gets no destructor call, so the socket is closed by hand here
        // and in the handshake failures below.
        if (socket_ >= 0) {
            ::close(socket_);
        }
        throw std::runtime_error("the sink could not connect");
    }
    dmtp::WaitVerify verify;
    verify.Token = kBenchToken;
    Send(kHandshakeRequest, dmtp::DmtpJsonContext::Serialize(verify));
    std::uint8_t header[printersim::SimFrame::HeaderLength];
    // Bytes 2 and 3 of the header carry the flag, high byte first: 0 and 2 make the handshake
    // response.
    if (!ReadAll(socket_, header, sizeof header) || ((header[2] << 8) | header[3]) != kHandshakeResponse) {
        ::close(socket_);
        throw std::runtime_error("the printer did not answer the sink's handshake");
    }
    const auto length =
        static_cast<std::size_t>((header[4] << 24) | (header[5] << 16) | (header[6] << 8) | header[7]);
    body_.resize(length);
    if (!ReadAll(socket_, body_.data(), length)) {
        ::close(socket_);
        throw std::runtime_error("the printer did not answer the sink's handshake");
    }
    // Started last, after the handshake reply has been read in full, so that the socket has one
    // reader at a time and the first header Serve sees begins a new frame.
    thread_ = std::thread([this] { Serve(); });
}

PushSink::~PushSink() {
    ::shutdown(socket_, SHUT_RDWR);
    // The shutdown before it wakes a blocked read. The descriptors are closed after the join, so
    // the thread cannot touch a number the system has given to something else.
    thread_.join();
    ::close(socket_);
    if (file_ >= 0) {
        ::close(file_);
    }
}

void PushSink::Serve() {
    try {
        std::uint8_t header[printersim::SimFrame::HeaderLength];
        while (ReadAll(socket_, header, sizeof header)) {
            const auto flag = static_cast<std::uint16_t>((header[2] << 8) | header[3]);
            const auto length = static_cast<std::uint32_t>((header[4] << 24) | (header[5] << 16) |
                                                           (header[6] << 8) | header[7]);
            // Checked before the buffer grows, so that a stream out of step cannot ask for a huge
            // allocation. A body of exactly 16 MiB still passes.
            if (header[0] != 'd' || header[1] != 'm' || length > 16u << 20) {
                throw std::runtime_error("not a DMTP stream");
            }
            // Sized for the whole frame before any byte arrives: the arrival writer keeps reading
            // from this memory, so it must not move while a section is being received.
            body_.resize(length);
            // Both ways fill the same buffer; false means the connection ended or failed, and the
            // loop stops without answering.
            const bool received = writer_ && flag == kPushSectionRequest
                                      ? ReceiveSection(length)
                                      : ReadAll(socket_, body_.data(), length);
            if (!received) {
                break;
            }
            OnFrame(flag);
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "sink: %s\n", failure.what());
    }
    // A section cut off in the middle may still be being written; the file closes after.
    if (writer_) {
        writer_->Finish();
    }
}

// Receives a section's frame piece by piece and tells the writer how far the file bytes have come.
// It does not wait for the writing; OnFrame does that before it replies.
bool PushSink::ReceiveSection(std::size_t length) {
    std::size_t received = 0;
    // Where the file bytes begin in the body; empty until the description has been parsed.
    std::optional<std::size_t> start;
    while (received < length) {
        const auto count = ::recv(socket_, body_.data() + received, length - received, 0);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        received += static_cast<std::size_t>(count);
        if (!start) {
            // The section's description comes first; until it is whole, nothing can be written.
            try {
                printersim::SimRecordReader reader(std::span<const std::uint8_t>(body_.data(), received));
                printersim::SimRouterPart::Read(reader, false);
                if (!reader.Presence("FileSection")) {
                    return true; // answered as a fault once the frame is in
                }
                const auto section = printersim::SimFileSection::Read(reader);
                // Read to move past the length prefix; its value is checked in OnFrame, once the
                // frame is complete.
                reader.VarUInt32("Value");
                start = reader.Offset();
                writer_->Begin(file_, body_.data() + *start, static_cast<off_t>(section.offset));
            } catch (const std::runtime_error&) {
                // The description is still cut short, so more bytes are received and the parse
                // starts again from the beginning of the body.
                continue;
            }
        }
        // Passes the running total, not the size of the last piece: with file bytes starting at 60
        // and 1060 received, it reports 1000.
        writer_->Arrived(received - *start);
    }
    return true;
}

void PushSink::OnFrame(std::uint16_t flag) {
    const std::string_view body(reinterpret_cast<const char*>(body_.data()), body_.size());
    if (flag == kPushInfoRequest) {
        auto request = printersim::SimFileTransferRouterPackage::Decode(body);
        // Keeps the last path component, so "jobs/part.bin" is created as "part.bin" in the sink's
        // folder; a request without a name becomes "unnamed".
        const auto name =
            std::filesystem::path(request.fileInfo && request.fileInfo->name ? *request.fileInfo->name
                                                                             : "unnamed")
                .filename();
        file_ = ::open((folder_ / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        request.router.SwitchIds();
        // A file that cannot be opened is reported to the sender through the status, and the sink
        // goes on serving.
        request.router.status = file_ >= 0 ? 1 : 4;
        request.resourceHandle = 1;
        Send(flag + 1, request.Body());
    } else if (flag == kPushSectionRequest) {
        // Read up to the bytes, which are written from where they were received.
        printersim::SimRecordReader reader(body);
        printersim::SimWaitFileSection reply;
        reply.router = printersim::SimRouterPart::Read(reader, false);
        if (!reader.Presence("FileSection")) {
            throw std::runtime_error("a section without its description");
        }
        reply.fileSection = printersim::SimFileSection::Read(reader);
        const auto count = reader.VarUInt32("Value");
        // The prefix holds the length plus one, with 0 for no value: 5 means four bytes, while 1
        // and 0 both leave nothing to write.
        const auto size = count == 0 ? 0 : count - 1;
        if (size > reader.Remaining()) {
            throw std::runtime_error("a section longer than its frame");
        }
        if (kind_ == Kind::WriteWhole) {
            // Writes straight from the receive buffer, which stays untouched until the next frame
            // is read.
            WriteSection(body_.data() + reader.Offset(), size, static_cast<off_t>(reply.fileSection->offset));
        } else if (writer_ && !writer_->Finish()) {
            // Waits for the arrival writer before replying, so the sender is not told of success
            // early and the buffer is free for the next frame.
            throw std::runtime_error("the sink could not write the file");
        }
        reply.router.SwitchIds();
        reply.router.status = 1;
        reply.fileSection->status = 4;
        Send(flag + 1, reply.Body());
    } else if (flag == kFinishedRequest) {
        auto request = printersim::SimWaitFinishedPackage::Decode(body);
        if (file_ >= 0) {
            ::close(file_);
            // Marks the file as closed, so the destructor does not close the same number again.
            file_ = -1;
        }
        request.router.SwitchIds();
        request.router.status = 1;
        Send(flag + 1, request.Body());
    }
}

// Writes at explicit offsets and continues after a short write: if 3000 of 4096 bytes go out at
// offset 8192, the next write puts 1096 bytes at 11192.
void PushSink::WriteSection(const std::uint8_t* data, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const auto written = ::pwrite(file_, data + done, size - done, offset + static_cast<off_t>(done));
        if (written <= 0) {
            throw std::runtime_error("the sink could not write the file");
        }
        done += static_cast<std::size_t>(written);
    }
}

void PushSink::Send(std::uint16_t flag, const std::string& body) {
    const auto frame = printersim::SimFrame::Encode(flag, body);
    if (!WriteAll(socket_, frame.data(), frame.size())) {
        throw std::runtime_error("the sink could not write");
    }
}

} // namespace pelmo::bench
