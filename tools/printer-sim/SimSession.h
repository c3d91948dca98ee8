#pragma once

#include "SimFileTransferFlags.h"
#include "SimFrame.h"
#include "SimFrameReader.h"
#include "SimState.h"
#include "SimStep.h"
#include "SimTransfer.h"

#include "dmtp/codec/json/DmtpJsonBodies.h"

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pelmo::printersim {

// One accepted client connection, played from the printer's side. Everything here runs on
// the simulator's single I/O thread, so the session needs no lock; frame handlers and
// scripts get it by reference on that thread.
class SimSession : public std::enable_shared_from_this<SimSession> {
public:
    // The answer's body text, or none after the time-out or when the connection ended.
    using AnswerCallback = std::function<void(std::optional<std::string>)>;

    SimSession(asio::ip::tcp::socket socket, int number, std::shared_ptr<SimState> state);

    void Start();
    int Number() const { return number_; }
    bool IsOpen() const { return open_; }
    // The last handshake was accepted and neither side has closed since.
    bool Online() const { return online_; }
    SimState& State() { return *state_; }

    void Send(std::uint16_t flag, std::string_view body);
    // `tail`, when given, is written right behind `bytes` in the same gathered write and held
    // until then: a section's bytes go out without being copied behind their frame's start.
    void SendRaw(std::vector<std::uint8_t> bytes,
                 std::shared_ptr<const std::vector<std::uint8_t>> tail = nullptr);
    void SendClose(const std::optional<std::string>& reason);
    // Closes the socket once everything queued before has been written.
    void Drop();
    // Closes the socket at once, dropping what is still queued.
    void Abort();
    // Sends a request whose body carries a fresh Sign, and waits for the answer with that Sign
    // and the flag one higher.
    void Request(std::uint16_t flag, const std::function<std::string(std::int32_t sign)>& body,
                 std::chrono::milliseconds timeout, AnswerCallback done);
    // The same with the whole frame, header included, built around the Sign; `tail` is sent
    // behind it as SendRaw sends it.
    void RequestFrame(std::uint16_t flag,
                      const std::function<std::vector<std::uint8_t>(std::int32_t sign)>& frame,
                      std::chrono::milliseconds timeout, AnswerCallback done,
                      std::shared_ptr<const std::vector<std::uint8_t>> tail = nullptr);

    const SimFileTransferFlags& FileFlags() const { return fileFlags_; }
    // Sends a file-transfer record as it is, with the flag of `message`.
    template <class Record> void SendFileRecord(SimFileMessage message, const Record& record) {
        Send(fileFlags_.Flag(message), record.Body());
    }
    // Sends a file-transfer request in `record` under a fresh Sign and hands over the client's
    // answer, read as the same record, or none after the time-out. An answer the printer
    // cannot read is put in the record's protocol errors and leaves the request to time out.
    template <class Record>
    void RequestFile(SimFileMessage request, Record record, std::chrono::milliseconds timeout,
                     std::function<void(std::optional<Record>)> done) {
        if (!SimFileTransferFlags::IsRequest(request)) {
            throw std::invalid_argument(std::string(SimFileTransferFlags::NameOf(request)) +
                                        " is not a request");
        }
        Request(
            fileFlags_.Flag(request),
            [&record](std::int32_t sign) {
                record.router.sign = sign;
                return record.Body();
            },
            timeout,
            [done = std::move(done)](std::optional<std::string> body) {
                done(body ? std::optional<Record>(Record::Decode(*body)) : std::nullopt);
            });
    }
    // Plays a push or pull from the printer's side; the outcome is logged, added to the
    // record and handed to `done`.
    void Push(SimPush push, std::function<void(SimTransferOutcome)> done);
    void Pull(SimPull pull, std::function<void(SimTransferOutcome)> done);
    // True when the client answered with Status 1 in time.
    void Ping(std::chrono::milliseconds timeout, std::function<void(bool)> done);
    void ResetId(const std::string& newId, std::chrono::milliseconds timeout,
                 std::function<void(std::optional<pelmo::dmtp::WaitSetId>)> done);
    void RunScript(std::vector<SimStep> steps);
    // Runs `action` after `delay` unless the connection has ended by then.
    void After(std::chrono::milliseconds delay, std::function<void()> action);

private:
    struct Waiter {
        std::shared_ptr<asio::steady_timer> timer;
        std::uint16_t answerFlag = 0;
        AnswerCallback done;
    };
    using Steps = std::shared_ptr<const std::vector<SimStep>>;
    struct Outgoing {
        std::vector<std::uint8_t> bytes;
        std::shared_ptr<const std::vector<std::uint8_t>> tail;
    };

    void ReadMore();
    void OnRead(const asio::error_code& error, std::size_t count);
    void Dispatch(const SimFrame& frame);
    void DispatchBuiltIn(const SimFrame& frame);
    void OnClose(const SimFrame& frame);
    void OnHandshakeRequest(const SimFrame& frame);
    void OnPingRequest(const SimFrame& frame);
    void OnFileTransferFrame(SimFileMessage message, const SimFrame& frame);
    void NoteTransfer(const std::string& what, const SimTransferOutcome& outcome);
    void CompleteWaiter(std::int32_t sign, std::uint16_t flag, const SimFrame& frame);
    void EndWaiter(std::int32_t sign, std::optional<std::string> body);
    void NoteProtocolError(const std::string& reason);
    void WriteNext();
    void RunStep(const Steps& steps, std::size_t index);
    // Announcements `done` to `count` of `push`, one after the other; then `next`.
    void AnnounceMany(const SimPush& push, int done, int count, std::function<void()> next);
    // `push` started, taken over by a second push of the same target, then continued with
    // its old handle; then `next`.
    void Takeover(const SimPush& push, std::function<void()> next);
    void Finish();
    void Log(const std::string& line) const;

    asio::ip::tcp::socket socket_;
    const int number_;
    std::shared_ptr<SimState> state_;
    const SimFileTransferFlags fileFlags_;
    SimFrameReader reader_;
    std::array<std::uint8_t, 65536> readBuffer_{};
    std::deque<Outgoing> outbox_;
    bool writing_ = false;
    bool dropAfterWrites_ = false;
    bool open_ = true;
    bool online_ = false;
    std::int32_t nextSign_ = 1;
    std::map<std::int32_t, Waiter> waiters_;
    std::set<std::shared_ptr<asio::steady_timer>> timers_;
};

} // namespace pelmo::printersim
