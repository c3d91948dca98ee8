#pragma once

#include "dmtp/async/DmtpThreadPool.h"
#include "dmtp/tcp/BuildClientResult.h"
#include "dmtp/tcp/TcpDmtpClient.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelmo::dmtp::test {

struct PeerFrame {
    std::uint16_t Flag = 0;
    std::string Body;
};

inline std::vector<std::uint8_t> FrameBytes(std::uint16_t flag, std::string_view body) {
    std::vector<std::uint8_t> bytes{0x64, 0x6D, static_cast<std::uint8_t>(flag >> 8),
                                    static_cast<std::uint8_t>(flag & 0xFF)};
    const auto length = static_cast<std::uint32_t>(body.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(length >> shift));
    }
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// A scripted peer with blocking sockets, driven step by step from the test thread.
class ScriptedPeer {
public:
    ScriptedPeer() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {}

    int Port() const { return acceptor_.local_endpoint().port(); }
    void Accept() {
        socket_ = asio::ip::tcp::socket(io_);
        acceptor_.accept(socket_);
    }
    // Accepts the next connection, or answers false when none came within `limit`.
    bool AcceptWithin(std::chrono::milliseconds limit) {
        pollfd ready{acceptor_.native_handle(), POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(limit.count())) != 1) {
            return false;
        }
        Accept();
        return true;
    }
    PeerFrame Read() {
        std::uint8_t header[8];
        asio::read(socket_, asio::buffer(header));
        if (header[0] != 0x64 || header[1] != 0x6D) {
            throw std::runtime_error("not a frame");
        }
        PeerFrame frame;
        frame.Flag = static_cast<std::uint16_t>(header[2] << 8 | header[3]);
        const auto length = static_cast<std::size_t>(header[4]) << 24 |
                            static_cast<std::size_t>(header[5]) << 16 |
                            static_cast<std::size_t>(header[6]) << 8 | header[7];
        frame.Body.resize(length);
        asio::read(socket_, asio::buffer(frame.Body));
        return frame;
    }
    // True when the client closed its end (after any frames still unread).
    bool ReadsEnd() {
        std::uint8_t byte;
        asio::error_code error;
        socket_.read_some(asio::buffer(&byte, 1), error);
        return error == asio::error::eof || error == asio::error::connection_reset;
    }
    void Write(const std::vector<std::uint8_t>& bytes) { asio::write(socket_, asio::buffer(bytes)); }
    void Send(std::uint16_t flag, std::string_view body) { Write(FrameBytes(flag, body)); }
    void Drop() {
        asio::error_code ignored;
        socket_.close(ignored);
    }
    // Closes with a reset instead of an orderly end, as a printer that loses power does.
    void Reset() {
        asio::error_code ignored;
        socket_.set_option(asio::socket_base::linger(true, 0), ignored);
        socket_.close(ignored);
    }
    // Answers the pending handshake request with the given status.
    PeerFrame AnswerHandshake(int status, const std::string& message = "") {
        auto request = Read();
        const auto sign = request.Body.substr(request.Body.find("\"Sign\": ") + 8);
        Send(2, R"({"Id":"srv-1","Status":)" + std::to_string(status) + R"(,"Message":")" + message +
                    R"(","Sign":)" + std::to_string(std::stoi(sign)) + "}");
        return request;
    }

private:
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    asio::ip::tcp::socket socket_{io_};
};

// Runs a client operation on the pool and waits for it, bounded so a fault fails the
// test instead of hanging it.
template <typename T> T Await(asio::awaitable<T> operation) {
    auto future = asio::co_spawn(DmtpThreadPool::Executor(), std::move(operation), asio::use_future);
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        throw std::runtime_error("operation did not complete");
    }
    return future.get();
}

template <typename T> std::future<T> StartOnPool(asio::awaitable<T> operation) {
    return asio::co_spawn(DmtpThreadPool::Executor(), std::move(operation), asio::use_future);
}

} // namespace pelmo::dmtp::test
