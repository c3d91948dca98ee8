#pragma once

#include "dmtp/actor/DmtpActor.h"
#include "dmtp/codec/frame/DmtpMessage.h"
#include "dmtp/plugins/EventArgs.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelmo::dmtp::test {

using ClosedLog = std::vector<std::optional<std::string>>;

inline asio::awaitable<void> AppendClosed(std::shared_ptr<ClosedLog> log,
                                          std::optional<std::string> message) {
    log->push_back(std::move(message));
    co_return;
}

// A route handler that lets every route through.
inline asio::awaitable<void> PermitRoute(PackageRouterEventArgs& e) {
    e.IsPermitted = true;
    co_return;
}

inline asio::awaitable<void> Nothing() {
    co_return;
}

struct SentFrame {
    std::uint16_t Flag = 0;
    std::string Body;
    std::vector<std::uint8_t> Bytes;
};

// What the fake transport saw, and whether it should fail.
struct FakeTransport {
    std::vector<SentFrame> Frames;
    bool Fail = false;
};

inline asio::awaitable<void> RecordFrame(std::shared_ptr<FakeTransport> transport,
                                         std::vector<std::uint8_t> bytes) {
    if (transport->Fail) {
        throw std::runtime_error("transport down");
    }
    SentFrame frame;
    frame.Flag = static_cast<std::uint16_t>(bytes.at(2) << 8 | bytes.at(3));
    frame.Body.assign(bytes.begin() + DmtpMessage::HeaderLength, bytes.end());
    frame.Bytes = std::move(bytes);
    transport->Frames.push_back(std::move(frame));
    co_return;
}

// An actor on a private io_context with a recording transport, a log sink and a clock
// that advances by one second at every reading.
class ActorHarness {
public:
    ActorHarness() : actor(std::make_shared<DmtpActor>(false, io.get_executor())) {
        hooks.TransportSendAsync = [transport = transport](DmtpActor&, std::span<const std::uint8_t> frame) {
            return RecordFrame(transport, std::vector<std::uint8_t>(frame.begin(), frame.end()));
        };
        actor->SetHooks(hooks);
        actor->SetClock(
            [this] { return std::chrono::system_clock::time_point(std::chrono::seconds(++ticks)); });
        logger = std::make_shared<spdlog::logger>("actor-test",
                                                  std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
        logger->set_pattern("%v");
        actor->SetLogger(logger);
    }

    // Operations left waiting end with the disposal instead of holding the actor forever.
    ~ActorHarness() {
        actor->Dispose();
        Settle();
    }
    ActorHarness(const ActorHarness&) = delete;
    ActorHarness& operator=(const ActorHarness&) = delete;

    // Installs hooks on top of the recording transport.
    void Install() { actor->SetHooks(hooks); }

    // Starts the operation; it runs as far as it can whenever the context is settled.
    template <typename T> std::shared_ptr<std::optional<T>> Start(asio::awaitable<T> operation) {
        auto result = std::make_shared<std::optional<T>>();
        auto error = errors;
        asio::co_spawn(io, std::move(operation), [result, error](std::exception_ptr e, T value) {
            if (e) {
                error->push_back(e);
            } else {
                *result = std::move(value);
            }
        });
        return result;
    }
    std::shared_ptr<bool> StartVoid(asio::awaitable<void> operation) {
        auto done = std::make_shared<bool>(false);
        auto error = errors;
        asio::co_spawn(io, std::move(operation), [done, error](std::exception_ptr e) {
            if (e) {
                error->push_back(e);
            }
            *done = true;
        });
        return done;
    }
    // Runs every ready handler, then returns: what waits on a timer stays waiting.
    void Settle() {
        io.restart();
        while (io.poll() > 0) {
        }
    }
    // Runs until nothing is left, timers included.
    void RunAll() {
        io.restart();
        io.run();
    }
    template <typename T> T Run(asio::awaitable<T> operation) {
        auto result = Start(std::move(operation));
        RunAll();
        RethrowFirstError();
        return result->value();
    }
    void RunVoid(asio::awaitable<void> operation) {
        StartVoid(std::move(operation));
        RunAll();
        RethrowFirstError();
    }
    void RethrowFirstError() {
        if (!errors->empty()) {
            auto first = errors->front();
            errors->clear();
            std::rethrow_exception(first);
        }
    }

    // Empty while the dispatch still waits (on a timer or another coroutine).
    std::optional<bool> Feed(std::uint16_t flag, std::string_view body) {
        auto message = std::make_shared<DmtpMessage>(MessageOf(flag, body));
        auto result = Start(Dispatch(actor, message));
        Settle();
        return *result;
    }
    static asio::awaitable<bool> Dispatch(std::shared_ptr<DmtpActor> actor,
                                          std::shared_ptr<DmtpMessage> message) {
        co_return co_await actor->InputReceivedData(*message);
    }
    static DmtpMessage MessageOf(std::uint16_t flag, std::string_view body) {
        std::unique_ptr<ByteBlock> block;
        if (!body.empty()) {
            block = std::make_unique<ByteBlock>(static_cast<std::int32_t>(body.size()));
            block->Write(body);
            block->SetPosition(0);
        }
        DmtpMessage message(flag, std::move(block));
        return message;
    }

    // Brings the actor online through a handshake answered with Status 1.
    void GoOnline(const std::string& id = "srv-1") {
        auto done =
            StartVoid(actor->HandshakeAsync("t", std::nullopt, std::chrono::seconds(30), std::nullopt, {}));
        Settle();
        const auto sign = transport->Frames.back().Body.find("\"Sign\": ");
        const auto number = std::stoi(transport->Frames.back().Body.substr(sign + 8));
        Feed(DmtpActor::HandshakeResponse,
             R"({"Id":")" + id + R"(","Status":1,"Sign":)" + std::to_string(number) + "}");
        Settle();
        RethrowFirstError();
        transport->Frames.clear();
    }

    asio::io_context io;
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::shared_ptr<DmtpActor> actor;
    DmtpActorHooks hooks;
    std::ostringstream log;
    std::shared_ptr<spdlog::logger> logger;
    int ticks = 0;
    std::shared_ptr<std::vector<std::exception_ptr>> errors =
        std::make_shared<std::vector<std::exception_ptr>>();
};

} // namespace pelmo::dmtp::test
