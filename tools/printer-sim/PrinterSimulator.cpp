/*
 * Runs the simulated printer: one I/O thread accepts loopback connections and gives each a
 * SimSession, while callers on other threads steer it with blocking calls. An action such as a
 * ping or a push is posted to that thread, applied to the newest open session, and its result
 * comes back through a promise that the caller waits on for a limited time. Behaviour, frame
 * handlers, steps and the record live in a shared SimState and are reached without the I/O thread.
 * Actions fail while the printer is not running. They must not be called on the I/O thread, which
 * would then wait for itself.
 */
#include "PrinterSimulator.h"

#include "SimSession.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace pelmo::printersim {

namespace {

// How long a caller waits for the I/O thread to take up an action; only reached when the
// thread is wedged, which a test should see as a failure rather than a hang.
constexpr std::chrono::seconds kActionLimit{10};

} // namespace

// The port and the running flag are atomic because callers read them while the I/O thread works.
class PrinterSimulator::Impl {
public:
    explicit Impl(PrinterSimOptions options)
        : state(std::make_shared<SimState>(std::move(options))), acceptor(io), work(io.get_executor()) {}

    bool Start();
    void Stop();
    void Accept();
    asio::error_code Listen(const asio::ip::tcp::endpoint& endpoint);
    bool SetListening(bool listen);
    std::shared_ptr<SimSession> Newest() const;
    // Runs `action` on the newest open connection on the I/O thread; false without one.
    bool OnNewest(const std::function<void(SimSession&)>& action);
    void SetError(std::string error) {
        std::lock_guard lock(mutex);
        lastError = std::move(error);
    }

    std::shared_ptr<SimState> state;
    // Declared before the acceptor and the work guard, which are built on it and have to be
    // destroyed first.
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor;
    // Keeps io.run() from returning when nothing is pending, for example while listening is
    // stopped and no connection is open.
    asio::executor_work_guard<asio::io_context::executor_type> work;
    std::thread thread;
    // The port really bound, which differs from the option when that is 0.
    std::atomic<std::uint16_t> port{0};
    std::atomic<bool> running{false};
    // I/O thread only.
    std::vector<std::shared_ptr<SimSession>> sessions;
    bool stopping = false;
    // Guards lastError only.
    mutable std::mutex mutex;
    std::string lastError;
};

// Each failure leaves its text in lastError and running at false, and no thread is started.
bool PrinterSimulator::Impl::Start() {
    const auto& options = state->Options();
    asio::error_code error;
    const auto address = asio::ip::make_address(options.host, error);
    // make_address parses numeric addresses and resolves no names, so "localhost" is refused as
    // well.
    if (error || !address.is_loopback()) {
        SetError("not a loopback address: " + options.host);
        return false;
    }
    error = Listen(asio::ip::tcp::endpoint(address, options.port));
    if (error) {
        SetError("cannot listen on " + options.host + ":" + std::to_string(options.port) + ": " +
                 error.message());
        asio::error_code ignored;
        acceptor.close(ignored);
        return false;
    }
    // Read back from the socket, since port 0 lets the system choose.
    port = acceptor.local_endpoint().port();
    state->Log("listening on " + options.host + ":" + std::to_string(port.load()));
    // The thread does not exist yet, so the first accept can be queued from here.
    Accept();
    running = true;
    thread = std::thread([this] {
        // An exception that left the thread function would end the whole program.
        try {
            io.run();
        } catch (const std::exception& failure) {
            state->Log(std::string("the I/O thread ended with an error: ") + failure.what());
        }
    });
    return true;
}

// Each step runs only if the one before succeeded, and the first error is returned. The acceptor
// may then still be open; the callers close it.
asio::error_code PrinterSimulator::Impl::Listen(const asio::ip::tcp::endpoint& endpoint) {
    asio::error_code error;
    acceptor.open(endpoint.protocol(), error);
    if (!error) {
        // Must come before bind. It matters when listening again, while earlier connections on the
        // same port may still exist.
        acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
    }
    if (!error) {
        acceptor.bind(endpoint, error);
    }
    if (!error) {
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    }
    return error;
}

// Also true when the printer already listens and is asked to. False means not running, an error,
// or no answer from the I/O thread in time.
bool PrinterSimulator::Impl::SetListening(bool listen) {
    if (!running) {
        return false;
    }
    // Shared with the posted handler, which may still run after the caller has given up waiting.
    auto done = std::make_shared<std::promise<bool>>();
    auto result = done->get_future();
    asio::post(io, [this, listen, done] {
        asio::error_code error;
        if (!listen) {
            // Connects are refused by the system from now on; open connections stay.
            acceptor.close(error);
            state->Log("stopped listening");
        } else if (!acceptor.is_open()) {
            const auto address = asio::ip::make_address(state->Options().host, error);
            // Uses the bound port, not the option, so a printer started with port 0 comes back
            // where its clients expect it.
            error = error ? error : Listen(asio::ip::tcp::endpoint(address, port));
            if (error) {
                // Back to not open, so that a later attempt tries again instead of taking the
                // acceptor as listening.
                asio::error_code ignored;
                acceptor.close(ignored);
                SetError("cannot listen again: " + error.message());
            } else {
                state->Log("listening again");
                Accept();
            }
        }
        done->set_value(!error);
    });
    return result.wait_for(kActionLimit) == std::future_status::ready && result.get();
}

void PrinterSimulator::Impl::Stop() {
    // The exchange lets one caller through: the destructor's call after an explicit Stop() returns
    // at once.
    if (!running.exchange(false)) {
        return;
    }
    // Posted because the acceptor and the sessions belong to the I/O thread.
    asio::post(io, [this] {
        stopping = true;
        asio::error_code ignored;
        acceptor.close(ignored);
        for (const auto& session : sessions) {
            session->Abort();
        }
    });
    // Without the guard, run() returns once the aborted operations have finished. Only after the
    // join may this thread touch sessions.
    work.reset();
    thread.join();
    sessions.clear();
}

// Handles one connection at a time and queues the next accept itself, on each path but the first
// return.
void PrinterSimulator::Impl::Accept() {
    acceptor.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
        // Closing the acceptor completes a pending accept with operation_aborted. The other two
        // checks cover an accept that had succeeded before the close. No new accept is queued
        // here, since listening again starts its own.
        if (stopping || !acceptor.is_open() || error == asio::error::operation_aborted) {
            return;
        }
        if (error) {
            state->Log("accept failed: " + error.message());
            Accept();
            return;
        }
        // Closed sessions are dropped when the next connection arrives, which keeps the list from
        // growing without end.
        std::erase_if(sessions, [](const auto& session) { return !session->IsOpen(); });
        if (!state->Behaviour().acceptConnections) {
            // The client sees its connect succeed and then the link close, unlike after
            // StopListening(), where the connect itself fails.
            asio::error_code ignored;
            socket.close(ignored);
            state->Recorder().Update([](SimRecord& record) { ++record.refusedConnections; });
            state->Log("refused a connection");
            Accept();
            return;
        }
        int number = 0;
        // The number is the count before this connection: the first gets 0 and leaves connections
        // at 1.
        state->Recorder().Update([&](SimRecord& record) { number = record.connections++; });
        auto session = std::make_shared<SimSession>(std::move(socket), number, state);
        sessions.push_back(session);
        session->Start();
        Accept();
    });
}

// Sessions are appended as they arrive, so the search runs backwards: of three with the last one
// closed, it returns the second. I/O thread only.
std::shared_ptr<SimSession> PrinterSimulator::Impl::Newest() const {
    for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
        if ((*it)->IsOpen()) {
            return *it;
        }
    }
    return nullptr;
}

bool PrinterSimulator::Impl::OnNewest(const std::function<void(SimSession&)>& action) {
    if (!running) {
        return false;
    }
    auto done = std::make_shared<std::promise<bool>>();
    auto result = done->get_future();
    asio::post(io, [this, action, done] {
        auto session = Newest();
        if (session) {
            // The catch keeps a failing action from ending io.run(). It is logged, and the result
            // is still true, as that tells only whether there was a connection.
            try {
                action(*session);
            } catch (const std::exception& failure) {
                state->Log(std::string("an action failed: ") + failure.what());
            }
        }
        done->set_value(session != nullptr);
    });
    return result.wait_for(kActionLimit) == std::future_status::ready && result.get();
}

PrinterSimulator::PrinterSimulator(PrinterSimOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

PrinterSimulator::~PrinterSimulator() {
    // The thread must be joined before impl_ and the members it uses are destroyed.
    impl_->Stop();
}

bool PrinterSimulator::Start() {
    // Refuses a second start while the printer runs or its thread has not been joined.
    return !impl_->running && !impl_->thread.joinable() && impl_->Start();
}

void PrinterSimulator::Stop() {
    impl_->Stop();
}

std::uint16_t PrinterSimulator::Port() const {
    return impl_->port;
}

std::string PrinterSimulator::LastError() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->lastError;
}

PrinterSimBehaviour PrinterSimulator::Behaviour() const {
    return impl_->state->Behaviour();
}

void PrinterSimulator::SetBehaviour(PrinterSimBehaviour behaviour) {
    impl_->state->SetBehaviour(std::move(behaviour));
}

void PrinterSimulator::SetFrameHandler(std::uint16_t flag, FrameHandler handler) {
    impl_->state->SetHandler(flag, std::move(handler));
}

void PrinterSimulator::SetAfterHandshake(std::vector<SimStep> steps) {
    impl_->state->SetAfterHandshake(std::move(steps));
}

bool PrinterSimulator::StopListening() {
    return impl_->SetListening(false);
}

bool PrinterSimulator::ResumeListening() {
    return impl_->SetListening(true);
}

bool PrinterSimulator::SendClose(std::optional<std::string> reason) {
    return impl_->OnNewest([&](SimSession& session) { session.SendClose(reason); });
}

bool PrinterSimulator::Drop() {
    return impl_->OnNewest([](SimSession& session) { session.Drop(); });
}

bool PrinterSimulator::SendRaw(std::vector<std::uint8_t> bytes) {
    return impl_->OnNewest([&](SimSession& session) { session.SendRaw(bytes); });
}

bool PrinterSimulator::SendFrame(std::uint16_t flag, std::string body) {
    return impl_->OnNewest([&](SimSession& session) { session.Send(flag, body); });
}

bool PrinterSimulator::RunScript(std::vector<SimStep> steps) {
    return impl_->OnNewest([&](SimSession& session) { session.RunScript(steps); });
}

// Waits twice: OnNewest returns once the ping was started, and the answer comes later from the I/O
// thread.
bool PrinterSimulator::PingClient(std::chrono::milliseconds timeout) {
    auto answered = std::make_shared<std::promise<bool>>();
    auto result = answered->get_future();
    const bool started = impl_->OnNewest([&](SimSession& session) {
        session.Ping(timeout, [answered](bool ok) { answered->set_value(ok); });
    });
    // The session applies the time-out itself; the extra 10 seconds only catch an I/O thread that
    // is stuck. A timeout of 1000 ms waits at most 11 s here.
    return started && result.wait_for(timeout + kActionLimit) == std::future_status::ready && result.get();
}

std::optional<pelmo::dmtp::WaitSetId> PrinterSimulator::ResetClientId(const std::string& newId,
                                                                      std::chrono::milliseconds timeout) {
    using Answer = std::optional<pelmo::dmtp::WaitSetId>;
    auto answered = std::make_shared<std::promise<Answer>>();
    auto result = answered->get_future();
    const bool started = impl_->OnNewest([&](SimSession& session) {
        session.ResetId(newId, timeout,
                        [answered](Answer answer) { answered->set_value(std::move(answer)); });
    });
    // No connection and no callback in time both give nullopt; otherwise the session's own answer
    // is passed on.
    if (!started || result.wait_for(timeout + kActionLimit) != std::future_status::ready) {
        return std::nullopt;
    }
    return result.get();
}

std::optional<std::string> PrinterSimulator::Request(std::uint16_t flag,
                                                     std::function<std::string(std::int32_t sign)> body,
                                                     std::chrono::milliseconds timeout) {
    using Answer = std::optional<std::string>;
    auto answered = std::make_shared<std::promise<Answer>>();
    auto result = answered->get_future();
    const bool started = impl_->OnNewest([&](SimSession& session) {
        session.Request(flag, body, timeout,
                        [answered](Answer answer) { answered->set_value(std::move(answer)); });
    });
    if (!started || result.wait_for(timeout + kActionLimit) != std::future_status::ready) {
        return std::nullopt;
    }
    return result.get();
}

namespace {

// Turns a transfer's callback into a blocking call. The stage names who failed: "connection"
// without an open session, "simulator" when no outcome came in time; otherwise the session's
// outcome is returned unchanged.
template <class Start>
SimTransferOutcome AwaitTransfer(const std::function<bool(const std::function<void(SimSession&)>&)>& onNewest,
                                 std::chrono::milliseconds limit, Start start) {
    auto ended = std::make_shared<std::promise<SimTransferOutcome>>();
    auto result = ended->get_future();
    const bool started = onNewest([&](SimSession& session) {
        start(session, [ended](SimTransferOutcome outcome) { ended->set_value(std::move(outcome)); });
    });
    SimTransferOutcome failed;
    failed.stage = "connection";
    if (!started) {
        return failed;
    }
    if (result.wait_for(limit) != std::future_status::ready) {
        failed.stage = "simulator";
        return failed;
    }
    return result.get();
}

// Every request of a transfer waits at most `timeout`, so the whole transfer ends within
// one time-out per request.
std::chrono::milliseconds TransferLimit(std::chrono::milliseconds timeout, std::int64_t length,
                                        std::int32_t sectionSize) {
    // 100 bytes in sections of 30 give 100 / 30 + 3 = 6 requests; the 3 also covers the remainder
    // that the division drops. With a time-out of 1000 ms the limit is 6 + 10 = 16 s. A size of 0
    // means whole, in one request.
    const auto requests = sectionSize > 0 ? length / sectionSize + 3 : 1;
    return timeout * requests + kActionLimit;
}

} // namespace

SimTransferOutcome PrinterSimulator::Push(SimPush push) {
    // Worked out before the lambda below moves push away.
    const auto limit = TransferLimit(push.timeout, push.source.length, push.sectionSize);
    return AwaitTransfer(
        [this](const auto& action) { return impl_->OnNewest(action); }, limit,
        [&push](SimSession& session, auto done) { session.Push(std::move(push), std::move(done)); });
}

SimTransferOutcome PrinterSimulator::Pull(SimPull pull) {
    // A pull's length is known only from the client's reply; its limit allows a large file.
    const auto limit = TransferLimit(pull.timeout, std::int64_t{1} << 20, 1);
    return AwaitTransfer(
        [this](const auto& action) { return impl_->OnNewest(action); }, limit,
        [&pull](SimSession& session, auto done) { session.Pull(std::move(pull), std::move(done)); });
}

SimFileTransferFlags PrinterSimulator::FileFlags() const {
    return SimFileTransferFlags(impl_->state->Options().fileTransferStart);
}

SimRecord PrinterSimulator::Record() const {
    return impl_->state->Recorder().Snapshot();
}

void PrinterSimulator::ClearRecord() {
    impl_->state->Recorder().Clear();
}

bool PrinterSimulator::WaitFor(const std::function<bool(const SimRecord&)>& predicate,
                               std::chrono::milliseconds limit) const {
    // Waits on the record alone, so it needs neither an open connection nor a running printer.
    return impl_->state->Recorder().WaitFor(predicate, limit);
}

} // namespace pelmo::printersim
