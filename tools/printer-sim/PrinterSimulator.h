#pragma once

#include "PrinterSimBehaviour.h"
#include "PrinterSimOptions.h"
#include "SimFileRecords.h"
#include "SimFileTransferFlags.h"
#include "SimRecord.h"
#include "SimState.h"
#include "SimStep.h"
#include "SimTransfer.h"

#include "dmtp/codec/json/DmtpJsonBodies.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelmo::printersim {

// A DMTP peer that plays the scanner side of an office printer on a loopback address: it
// answers handshakes (checking the verify token, recording the metadata, or refusing), answers
// and sends pings, resets the client's id, says Close, drops sockets and sends hostile bytes.
// It runs its own I/O thread. The methods below may be called from any thread except that
// one (frame handlers and scripts act on their SimSession instead); each action waits until
// the I/O thread has carried it out and targets the newest open connection.
class PrinterSimulator {
public:
    explicit PrinterSimulator(PrinterSimOptions options = {});
    ~PrinterSimulator();
    PrinterSimulator(const PrinterSimulator&) = delete;
    PrinterSimulator& operator=(const PrinterSimulator&) = delete;

    // False, with the reason in LastError, when the host is not a loopback address or the
    // port cannot be bound. One start per simulator.
    bool Start();
    // Drops every connection and ends the I/O thread.
    void Stop();
    std::uint16_t Port() const;
    std::string LastError() const;

    PrinterSimBehaviour Behaviour() const;
    void SetBehaviour(PrinterSimBehaviour behaviour);
    // Replaces the built-in handling of a flag; an empty handler restores it.
    void SetFrameHandler(std::uint16_t flag, FrameHandler handler);
    // Played on every connection right after its handshake was accepted.
    void SetAfterHandshake(std::vector<SimStep> steps);

    // Closes the listening socket, so that connects are refused, and opens it again on the
    // same port; open connections are kept. False when the simulator is not running or the
    // port cannot be taken again.
    bool StopListening();
    bool ResumeListening();

    // False when no connection is open.
    bool SendClose(std::optional<std::string> reason);
    bool Drop();
    bool SendRaw(std::vector<std::uint8_t> bytes);
    bool SendFrame(std::uint16_t flag, std::string body);
    bool RunScript(std::vector<SimStep> steps);
    // Whether the client answered a PingRequest with Status 1 within the time-out.
    bool PingClient(std::chrono::milliseconds timeout);
    // The client's ResetIdResponse, or none without an answer in time.
    std::optional<pelmo::dmtp::WaitSetId> ResetClientId(const std::string& newId,
                                                        std::chrono::milliseconds timeout);
    // Sends the request whose body `body` builds around a fresh Sign and waits for the answer
    // with that Sign and the flag one higher; none without one in time.
    std::optional<std::string> Request(std::uint16_t flag, std::function<std::string(std::int32_t sign)> body,
                                       std::chrono::milliseconds timeout);

    // The file-transfer flag block the printer speaks (PrinterSimOptions::fileTransferStart).
    SimFileTransferFlags FileFlags() const;
    // Sends a file-transfer record as it is, with the flag of `message`: Sign and all.
    template <class Record> bool SendFileRecord(SimFileMessage message, const Record& record) {
        return SendFrame(FileFlags().Flag(message), record.Body());
    }
    // Sends a file-transfer request under a fresh Sign and returns the client's answer read as
    // the same record; none after the time-out or when the answer could not be read (the
    // reason is then among the record's protocol errors).
    template <class Record>
    std::optional<Record> RequestFile(SimFileMessage request, Record record,
                                      std::chrono::milliseconds timeout) {
        if (!SimFileTransferFlags::IsRequest(request)) {
            throw std::invalid_argument(std::string(SimFileTransferFlags::NameOf(request)) +
                                        " is not a request");
        }
        auto body = Request(
            FileFlags().Flag(request),
            [&record](std::int32_t sign) {
                record.router.sign = sign;
                return record.Body();
            },
            timeout);
        if (!body) {
            return std::nullopt;
        }
        return Record::Decode(*body);
    }

    // Plays a push or pull on the newest connection and waits for its outcome; stage
    // "connection" when no connection is open. Each request waits at most the transfer's
    // own time-out, so a client that stops answering ends the wait.
    SimTransferOutcome Push(SimPush push);
    SimTransferOutcome Pull(SimPull pull);

    SimRecord Record() const;
    void ClearRecord();
    // Waits until the record satisfies the predicate; false when it still does not after
    // `limit`. The limit only bounds a failing test, it is never waited out on success.
    bool WaitFor(const std::function<bool(const SimRecord&)>& predicate,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace pelmo::printersim
