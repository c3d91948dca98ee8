/*
 * Plays the printer on one accepted connection. Start begins a chain of reads whose bytes are cut
 * into frames and dispatched to a handler set for the flag or to the built-in answers. Outgoing
 * frames pass through one queue, and the printer's own requests wait in waiters_, keyed by sign,
 * until an answer, a time-out or the end of the connection completes them. Scripts, pushes and
 * pulls are built on those requests. The session's members have no lock, so its methods belong on
 * the I/O thread; once Finish clears open_, later sends and steps do nothing.
 */
#include "SimSession.h"

#include "PrintableText.h"
#include "SimFileRecords.h"
#include "SimPullTransfer.h"
#include "SimPushTransfer.h"

#include "dmtp/codec/json/DmtpJsonContext.h"
#include "dmtp/codec/texts/DmtpStatus.h"

#include <asio/post.hpp>
#include <asio/write.hpp>

#include <exception>
#include <limits>

namespace pelmo::printersim {

using pelmo::dmtp::DmtpJsonContext;

namespace {

// An answer's flag is its request's plus one (1 and 2, 3 and 4, 5 and 6). RequestFrame relies on
// that when it notes which flag to expect.
constexpr std::uint16_t kClose = 0;
constexpr std::uint16_t kHandshakeRequest = 1;
constexpr std::uint16_t kHandshakeResponse = 2;
constexpr std::uint16_t kResetIdRequest = 3;
constexpr std::uint16_t kResetIdResponse = 4;
constexpr std::uint16_t kPingRequest = 5;
constexpr std::uint16_t kPingResponse = 6;
constexpr std::uint8_t kSuccess = 1;
// The JSON bodies' value for a refused or failed request.
constexpr std::uint8_t kRefused = 2;

// Each write hands the socket all that is still queued of a frame. Asio's own completion
// condition cuts a write into calls of at most 64 KiB, and the client wakes for each of them.
struct WholeWrites {
    // Asio asks this before each call how many bytes the next one may carry; 0 ends the write, so
    // it stops at the first error.
    std::size_t operator()(const asio::error_code& error, std::size_t) const {
        return error ? 0 : std::numeric_limits<std::size_t>::max();
    }
};

// Null metadata prints as "(null)" and an empty map as "{}", so the log keeps the two apart.
std::string DescribeMetadata(const std::optional<pelmo::dmtp::Metadata>& metadata) {
    if (!metadata) {
        return "(null)";
    }
    std::string text;
    for (const auto& [key, value] : *metadata) {
        text += text.empty() ? "" : ", ";
        text += PrintableText(key) + "=" + PrintableOptional(value);
    }
    return "{" + text + "}";
}

} // namespace

// The parameter `state` is empty once it has been moved, so the later initializers read the member
// state_. That works only while state_ is declared ahead of fileFlags_ and reader_, because
// members are initialized in declaration order.
SimSession::SimSession(asio::ip::tcp::socket socket, int number, std::shared_ptr<SimState> state)
    : socket_(std::move(socket)), number_(number), state_(std::move(state)),
      fileFlags_(state_->Options().fileTransferStart), reader_(state_->Options().bodyLimit) {}

// Separate from the constructor because ReadMore calls shared_from_this, which needs a shared_ptr
// to own the session already.
void SimSession::Start() {
    Log("connected");
    ReadMore();
}

void SimSession::ReadMore() {
    // One read is pending at a time, and its handler holds the session alive. When the socket is
    // closed the read completes with an error, and OnRead then finds open_ false and lets go.
    socket_.async_read_some(asio::buffer(readBuffer_),
                            [self = shared_from_this()](const asio::error_code& error, std::size_t count) {
                                self->OnRead(error, count);
                            });
}

void SimSession::OnRead(const asio::error_code& error, std::size_t count) {
    if (!open_) {
        return;
    }
    if (error) {
        Log(error == asio::error::eof ? "the client closed the connection"
                                      : "read failed: " + error.message());
        Finish();
        return;
    }
    reader_.Append(std::span<const std::uint8_t>(readBuffer_.data(), count));
    // One read may bring part of a frame or several frames, so the loop runs until the reader has
    // no whole one left. open_ is tested each time because handling a frame may end the session.
    while (open_) {
        auto frame = reader_.Next();
        if (!frame) {
            break;
        }
        Dispatch(*frame);
    }
    // Checked after the loop, so whole frames that came ahead of the unreadable bytes are still
    // handled.
    if (reader_.Failed()) {
        const auto reason = "not a DMTP stream: " + reader_.Error();
        state_->Recorder().Update([&](SimRecord& record) { record.protocolErrors.push_back(reason); });
        Log(reason + "; dropping the connection");
        Abort();
        return;
    }
    if (open_) {
        ReadMore();
    }
}

void SimSession::Dispatch(const SimFrame& frame) {
    if (state_->Options().recordFrames) {
        state_->Recorder().Update([&](SimRecord& record) { record.frames.push_back({number_, frame}); });
    }
    // Comes after the recording, so a silent printer still shows what the client sent. Answers to
    // the printer's own requests stop here too, and those requests run into their time-outs.
    if (state_->Behaviour().silent) {
        return;
    }
    try {
        // A handler set for a flag replaces the built-in answer entirely. An exception from
        // either, such as an unreadable body, is recorded as a protocol error and leaves the
        // connection open.
        if (auto handler = state_->Handler(frame.flag)) {
            handler(*this, frame);
        } else {
            DispatchBuiltIn(frame);
        }
    } catch (const std::exception& error) {
        const auto reason = "flag " + std::to_string(frame.flag) + ": " + error.what();
        state_->Recorder().Update([&](SimRecord& record) { record.protocolErrors.push_back(reason); });
        Log("could not handle " + PrintableText(reason));
    }
}

void SimSession::DispatchBuiltIn(const SimFrame& frame) {
    switch (frame.flag) {
    case kClose:
        OnClose(frame);
        break;
    case kHandshakeRequest:
        OnHandshakeRequest(frame);
        break;
    case kPingRequest:
        OnPingRequest(frame);
        break;
    case kPingResponse: {
        const auto answer = DmtpJsonContext::Deserialize<pelmo::dmtp::WaitPing>(frame.BodyText());
        // A body of JSON null has no sign to look up, so it is passed over and the ping is left to
        // its time-out.
        if (answer) {
            CompleteWaiter(answer->Sign, frame.flag, frame);
        }
        break;
    }
    case kResetIdResponse: {
        const auto answer = DmtpJsonContext::Deserialize<pelmo::dmtp::WaitSetId>(frame.BodyText());
        if (answer) {
            CompleteWaiter(answer->Sign, frame.flag, frame);
        }
        break;
    }
    default:
        // A client never sends flags 2 and 3; channels and other features are only recorded
        // until a handler is set for them.
        if (const auto message = fileFlags_.Find(frame.flag)) {
            OnFileTransferFrame(*message, frame);
        }
        break;
    }
}

void SimSession::OnFileTransferFrame(SimFileMessage message, const SimFrame& frame) {
    const auto name = std::string(SimFileTransferFlags::NameOf(message));
    if (SimFileTransferFlags::IsRequest(message)) {
        // The printer starts every transfer; a client that asks for one is only recorded.
        Log("the client sent a " + name + ", which a printer does not serve");
        return;
    }
    // The whole record is read, not only its Sign, so that a reply the printer cannot read
    // is reported here instead of reaching whoever waits for it.
    std::int32_t sign = 0;
    // The record kind decides which decoder finds the sign. A decoder that throws ends up in
    // Dispatch, which records the error, and the request keeps waiting.
    switch (SimFileTransferFlags::RecordOf(message)) {
    case SimFileRecordKind::FileTransferRouterPackage:
        sign = SimFileTransferRouterPackage::Decode(frame.BodyText()).router.sign;
        break;
    case SimFileRecordKind::WaitFileSection:
        sign = SimWaitFileSection::Decode(frame.BodyText()).router.sign;
        break;
    case SimFileRecordKind::WaitFinishedPackage:
        sign = SimWaitFinishedPackage::Decode(frame.BodyText()).router.sign;
        break;
    case SimFileRecordKind::WaitSmallFilePackage:
        sign = SimWaitSmallFilePackage::Decode(frame.BodyText()).router.sign;
        break;
    }
    // CompleteWaiter would pass over an unknown sign without a word; testing here puts it in the
    // log. A reply that arrives after its request timed out ends here as well.
    if (!waiters_.contains(sign)) {
        Log("a " + name + " with sign " + std::to_string(sign) + " answers nothing the printer asked");
        return;
    }
    CompleteWaiter(sign, frame.flag, frame);
}

void SimSession::OnClose(const SimFrame& frame) {
    std::optional<std::string> reason;
    if (!frame.body.empty()) {
        reason = frame.BodyText();
    }
    // Close changes only the online state. The socket stays open and reading goes on until one
    // side drops the connection.
    online_ = false;
    state_->Recorder().Update([&](SimRecord& record) { record.closes.push_back({number_, reason}); });
    Log("the client said Close: " + PrintableOptional(reason));
}

void SimSession::OnHandshakeRequest(const SimFrame& frame) {
    auto request = DmtpJsonContext::Deserialize<pelmo::dmtp::WaitVerify>(frame.BodyText());
    if (!request) {
        throw std::runtime_error("the HandshakeRequest body is null");
    }
    // One copy of the behaviour serves the whole answer, so a test that changes it meanwhile
    // cannot mix two settings in one reply.
    const auto behaviour = state_->Behaviour();
    // Without a verifyToken any token matches, a null one included. With one set, a request
    // without a token is refused like one with the wrong token.
    const bool tokenMatches = !behaviour.verifyToken || request->Token == behaviour.verifyToken;
    const bool accepted = behaviour.handshakeMode == HandshakeMode::Accept && tokenMatches;
    // Recorded before the mode is looked at, so requests that are left unanswered or answered late
    // are in the record too.
    state_->Recorder().Update([&](SimRecord& record) {
        record.handshakes.push_back({number_, request->Token, request->Id, request->Metadata, request->Sign,
                                     frame.BodyText(), accepted});
    });
    if (behaviour.handshakeMode == HandshakeMode::Silent) {
        Log("handshake request left unanswered (sign " + std::to_string(request->Sign) + ")");
        return;
    }
    // Answered in the request's own body, as a DMTP responder does: same Sign, Metadata
    // and Token, with the outcome in Status and Message.
    auto reply = *request;
    reply.Status = accepted ? kSuccess : kRefused;
    if (accepted) {
        reply.Message = pelmo::dmtp::DmtpStatusExtension::GetDescription(pelmo::dmtp::DmtpStatus::Success);
        // Without a granted id the reply keeps the id that the client asked for, since it started
        // as a copy of the request.
        if (behaviour.grantedId) {
            reply.Id = behaviour.grantedId;
        }
    } else {
        reply.Message = behaviour.refusalMessage;
    }
    Log(std::string(accepted ? "handshake accepted" : "handshake refused") + " (sign " +
        std::to_string(request->Sign) + ", id " + PrintableOptional(request->Id) + ", metadata " +
        DescribeMetadata(request->Metadata) + ")");
    // The text is made now, and the session is held weakly, so a delayed answer neither keeps a
    // finished session alive nor writes to a closed one.
    auto answer = [weak = weak_from_this(), text = DmtpJsonContext::Serialize(reply), accepted] {
        auto self = weak.lock();
        if (!self || !self->open_) {
            return;
        }
        self->Send(kHandshakeResponse, text);
        if (accepted) {
            self->online_ = true;
            // The script starts after the response was queued. The queue keeps its order, so the
            // client gets the response ahead of the script's first frame.
            if (auto steps = self->state_->AfterHandshake(); !steps.empty()) {
                self->RunScript(std::move(steps));
            }
        }
    };
    if (behaviour.handshakeDelay.count() > 0) {
        After(behaviour.handshakeDelay, std::move(answer));
    } else {
        answer();
    }
}

void SimSession::OnPingRequest(const SimFrame& frame) {
    auto ping = DmtpJsonContext::Deserialize<pelmo::dmtp::WaitPing>(frame.BodyText());
    if (!ping) {
        throw std::runtime_error("the PingRequest body is null");
    }
    const auto behaviour = state_->Behaviour();
    if (!behaviour.answerPings) {
        return;
    }
    ping->Status = behaviour.pingAnswerStatus;
    ping->SwitchId();
    Send(kPingResponse, DmtpJsonContext::Serialize(*ping));
    state_->Recorder().Update([](SimRecord& record) { ++record.pingsAnswered; });
}

void SimSession::Send(std::uint16_t flag, std::string_view body) {
    SendRaw(SimFrame::Encode(flag, body));
}

void SimSession::SendRaw(std::vector<std::uint8_t> bytes,
                         std::shared_ptr<const std::vector<std::uint8_t>> tail) {
    // Once a drop is pending nothing new is queued; otherwise a steady sender could put off the
    // cut without end.
    if (!open_ || dropAfterWrites_) {
        return;
    }
    outbox_.push_back({std::move(bytes), std::move(tail)});
    // Only one write may run at a time, or the bytes of two frames could mix on the stream. While
    // one runs, the new entry waits for its completion handler to reach it.
    if (!writing_) {
        WriteNext();
    }
}

void SimSession::WriteNext() {
    if (!open_) {
        writing_ = false;
        return;
    }
    if (outbox_.empty()) {
        writing_ = false;
        // The queue has run empty, so the frames sent before Drop are with the socket and the cut
        // can follow.
        if (dropAfterWrites_) {
            Abort();
        }
        return;
    }
    writing_ = true;
    // The front buffers stay in the queue until the write completes: Asio reads from them.
    const auto& front = outbox_.front();
    // The frame and its tail go out in one write, without copying the tail behind the frame. A
    // missing tail becomes an empty buffer that adds no bytes.
    const std::array<asio::const_buffer, 2> buffers{
        asio::buffer(front.bytes), front.tail ? asio::buffer(*front.tail) : asio::const_buffer()};
    asio::async_write(socket_, buffers, WholeWrites{},
                      [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                          // Popping releases the tail, so its owner can tell that the buffer is no
                          // longer held here. It happens on an error as well, before Finish runs
                          // the callbacks.
                          self->outbox_.pop_front();
                          if (error) {
                              self->writing_ = false;
                              if (self->open_) {
                                  self->Log("write failed: " + error.message());
                              }
                              self->Finish();
                              return;
                          }
                          self->WriteNext();
                      });
}

void SimSession::SendClose(const std::optional<std::string>& reason) {
    Log("saying Close: " + PrintableOptional(reason));
    // No reason is sent as an empty body, the same form that OnClose reads as none. The socket
    // stays open after it.
    Send(kClose, reason.value_or(std::string()));
    online_ = false;
}

void SimSession::Drop() {
    if (!open_) {
        return;
    }
    // Unlike Abort, this lets the queued frames go out first: with a write running, WriteNext
    // makes the cut once the queue is empty.
    dropAfterWrites_ = true;
    if (!writing_) {
        Abort();
    }
}

void SimSession::Abort() {
    if (open_) {
        Log("dropping the socket");
    }
    Finish();
}

void SimSession::Request(std::uint16_t flag, const std::function<std::string(std::int32_t sign)>& body,
                         std::chrono::milliseconds timeout, AnswerCallback done) {
    // The lambda may hold `flag` and `body` by reference because RequestFrame calls it before it
    // returns and does not store it.
    RequestFrame(
        flag, [&](std::int32_t sign) { return SimFrame::Encode(flag, body(sign)); }, timeout,
        std::move(done));
}

void SimSession::RequestFrame(std::uint16_t flag,
                              const std::function<std::vector<std::uint8_t>(std::int32_t sign)>& frame,
                              std::chrono::milliseconds timeout, AnswerCallback done,
                              std::shared_ptr<const std::vector<std::uint8_t>> tail) {
    if (!open_) {
        // On a closed session `done` runs inside this call, so a caller must be ready for it
        // before the call returns.
        done(std::nullopt);
        return;
    }
    // Signs count up and are not handed out again, so a late answer to an old request cannot
    // complete a newer one.
    const auto sign = nextSign_++;
    auto timer = std::make_shared<asio::steady_timer>(socket_.get_executor(), timeout);
    // The waiter is registered before the frame is sent, so it is in place whenever the answer
    // comes. The time-out counts from here, so time spent in the queue is part of it.
    waiters_[sign] = Waiter{timer, static_cast<std::uint16_t>(flag + 1), std::move(done)};
    timer->async_wait([weak = weak_from_this(), sign](const asio::error_code& error) {
        // A cancelled timer reports an error and is ignored. One that expired just before its
        // cancel still gets here, but EndWaiter no longer finds the sign.
        if (auto self = weak.lock(); self && !error) {
            self->EndWaiter(sign, std::nullopt);
        }
    });
    SendRaw(frame(sign), std::move(tail));
}

void SimSession::CompleteWaiter(std::int32_t sign, std::uint16_t flag, const SimFrame& frame) {
    const auto found = waiters_.find(sign);
    if (found == waiters_.end()) {
        return;
    }
    // A client answers with the flag one above the request's; an answer under another flag
    // is a fault of the client, and the request is left to its time-out.
    if (found->second.answerFlag != flag) {
        NoteProtocolError("the answer with sign " + std::to_string(sign) + " came with flag " +
                          std::to_string(flag) + " instead of " + std::to_string(found->second.answerFlag));
        return;
    }
    EndWaiter(sign, frame.BodyText());
}

void SimSession::NoteProtocolError(const std::string& reason) {
    state_->Recorder().Update([&](SimRecord& record) { record.protocolErrors.push_back(reason); });
    Log(PrintableText(reason));
}

void SimSession::EndWaiter(std::int32_t sign, std::optional<std::string> body) {
    const auto found = waiters_.find(sign);
    if (found == waiters_.end()) {
        return;
    }
    // The waiter leaves the map before its callback runs. The callback may send another request or
    // end the session, both of which change waiters_, and the removal also keeps `done` from
    // running twice.
    auto waiter = std::move(found->second);
    waiters_.erase(found);
    waiter.timer->cancel();
    try {
        waiter.done(std::move(body));
    } catch (const std::exception& error) {
        Log(std::string("an answer callback failed: ") + error.what());
    }
}

void SimSession::Ping(std::chrono::milliseconds timeout, std::function<void(bool)> done) {
    const auto printerId = state_->Options().printerId;
    Request(
        kPingRequest,
        [&](std::int32_t sign) {
            pelmo::dmtp::WaitPing ping;
            ping.Sign = sign;
            ping.SourceId = printerId;
            return DmtpJsonContext::Serialize(ping);
        },
        timeout,
        [done = std::move(done)](std::optional<std::string> body) {
            // A time-out, a closed connection, a null body and a status other than success all
            // count as not answered.
            bool answered = false;
            if (body) {
                const auto answer = DmtpJsonContext::Deserialize<pelmo::dmtp::WaitPing>(*body);
                answered = answer && answer->Status == kSuccess;
            }
            done(answered);
        });
}

void SimSession::ResetId(const std::string& newId, std::chrono::milliseconds timeout,
                         std::function<void(std::optional<pelmo::dmtp::WaitSetId>)> done) {
    Request(
        kResetIdRequest,
        [&](std::int32_t sign) {
            pelmo::dmtp::WaitSetId request(state_->Behaviour().grantedId, newId);
            request.Sign = sign;
            return DmtpJsonContext::Serialize(request);
        },
        timeout,
        [done = std::move(done)](std::optional<std::string> body) {
            if (!body) {
                done(std::nullopt);
                return;
            }
            auto answer = DmtpJsonContext::Deserialize<pelmo::dmtp::WaitSetId>(*body);
            // None means no answer or a null body. A refusal comes back as an answer, so the
            // caller has to look at its Status.
            done(answer ? std::optional(std::move(*answer)) : std::nullopt);
        });
}

void SimSession::Push(SimPush push, std::function<void(SimTransferOutcome)> done) {
    // Described here because `push` is moved into the transfer below, before the outcome is known.
    const auto what = "push of " + PrintableText(push.path) +
                      (push.sectionSize > 0 ? " in sections of " + std::to_string(push.sectionSize) : "");
    SimPushTransfer::Start(
        shared_from_this(), std::move(push),
        [weak = weak_from_this(), what, done = std::move(done)](SimTransferOutcome outcome) {
            // The outcome is recorded before `done` runs, so whoever is told can already find it
            // in the record. `done` runs even when the session is gone.
            if (auto self = weak.lock()) {
                self->NoteTransfer(what, outcome);
            }
            done(std::move(outcome));
        });
}

void SimSession::Pull(SimPull pull, std::function<void(SimTransferOutcome)> done) {
    const auto what = "pull of " + PrintableText(pull.path) +
                      (pull.sectionSize > 0 ? " in sections of " + std::to_string(pull.sectionSize) : "");
    SimPullTransfer::Start(
        shared_from_this(), std::move(pull),
        [weak = weak_from_this(), what, done = std::move(done)](SimTransferOutcome outcome) {
            if (auto self = weak.lock()) {
                self->NoteTransfer(what, outcome);
            }
            done(std::move(outcome));
        });
}

void SimSession::NoteTransfer(const std::string& what, const SimTransferOutcome& outcome) {
    std::string line = what + (outcome.ok ? ": done, " : ": failed at " + outcome.stage + ", ") +
                       std::to_string(outcome.bytesMoved) + " bytes, " +
                       std::to_string(outcome.sectionsAcknowledged) + " sections";
    if (!outcome.ok) {
        line += ", status " + std::to_string(outcome.status) + " " + PrintableOptional(outcome.message);
    }
    if (outcome.path) {
        line += ", path " + PrintableText(*outcome.path);
    }
    for (const auto& fault : outcome.faults) {
        line += "; " + PrintableText(fault);
    }
    Log(line);
    state_->Recorder().Update([&](SimRecord& record) {
        record.transfers.push_back(outcome);
        // The record keeps what was found out, not a large file's content.
        record.transfers.back().bytes.clear();
    });
}

void SimSession::After(std::chrono::milliseconds delay, std::function<void()> action) {
    // On a closed session the action is discarded without being run or reported.
    if (!open_) {
        return;
    }
    auto timer = std::make_shared<asio::steady_timer>(socket_.get_executor(), delay);
    // Kept in the set so that Finish can cancel it. The handler holds the timer too, both to keep
    // it alive and to find its entry again.
    timers_.insert(timer);
    timer->async_wait(
        [weak = weak_from_this(), timer, action = std::move(action)](const asio::error_code& error) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            self->timers_.erase(timer);
            // Finish cancels the timers, so an action still waiting when the connection ends is
            // dropped.
            if (error || !self->open_) {
                return;
            }
            try {
                action();
            } catch (const std::exception& failure) {
                self->Log(std::string("a timed step failed: ") + failure.what());
            }
        });
}

void SimSession::RunScript(std::vector<SimStep> steps) {
    // The steps are shared because callbacks refer to them long after this call has returned; each
    // holds a reference instead of a copy of the list.
    RunStep(std::make_shared<const std::vector<SimStep>>(std::move(steps)), 0);
}

void SimSession::RunStep(const Steps& steps, std::size_t index) {
    // Ends the script after its last step, and also when the connection closed in the meantime.
    if (!open_ || index >= steps->size()) {
        return;
    }
    const auto& step = (*steps)[index];
    // Posted rather than called, so that a long script never deepens the stack.
    auto next = [weak = weak_from_this(), steps, index] {
        if (auto self = weak.lock()) {
            asio::post(self->socket_.get_executor(),
                       [self, steps, index] { self->RunStep(steps, index + 1); });
        }
    };
    switch (step.kind) {
    case SimStep::Kind::Wait:
        After(std::chrono::milliseconds(step.milliseconds), next);
        break;
    case SimStep::Kind::Ping:
        // The script waits here for the answer or the time-out, and goes on after either.
        Ping(std::chrono::milliseconds(step.milliseconds), [weak = weak_from_this(), next](bool answered) {
            if (auto self = weak.lock()) {
                self->Log(answered ? "the client answered the ping" : "the client did not answer the ping");
            }
            next();
        });
        break;
    case SimStep::Kind::Close:
        SendClose(step.text.empty() ? std::nullopt : std::optional(step.text));
        // The script goes on after Close, so it can test what a client does with frames that
        // follow one.
        next();
        break;
    case SimStep::Kind::Drop:
        // No next step is started: nothing after a drop could reach the client.
        Drop();
        break;
    case SimStep::Kind::Raw:
        SendRaw(step.bytes);
        next();
        break;
    case SimStep::Kind::Frame:
        Send(step.flag, step.text);
        next();
        break;
    case SimStep::Kind::Push:
        // The outcome is not looked at, so a failed push does not stop the script.
        Push(step.push, [next](const SimTransferOutcome&) { next(); });
        break;
    case SimStep::Kind::Pull:
        Pull(step.pull, [next](const SimTransferOutcome&) { next(); });
        break;
    case SimStep::Kind::Announce:
        AnnounceMany(step.push, 0, step.count, next);
        break;
    case SimStep::Kind::Takeover:
        Takeover(step.push, next);
        break;
    }
}

void SimSession::AnnounceMany(const SimPush& push, int done, int count, std::function<void()> next) {
    // Also the way out for a count of 0. On a closed session `next` is still called, and RunStep
    // then ends the script.
    if (done >= count || !open_) {
        return next();
    }
    auto one = push;
    // The first announcement keeps the plain name: a count of 3 gives NAME, NAME.1 and NAME.2.
    if (done > 0) {
        one.path += "." + std::to_string(done);
    }
    Push(std::move(one), [weak = weak_from_this(), push, done, count, next](const SimTransferOutcome&) {
        if (auto self = weak.lock()) {
            // The next announcement starts only when this one has its outcome. Posting it keeps a
            // large count from nesting one call per round.
            asio::post(self->socket_.get_executor(),
                       [self, push, done, count, next] { self->AnnounceMany(push, done + 1, count, next); });
        }
    });
}

void SimSession::Takeover(const SimPush& push, std::function<void()> next) {
    auto first = push;
    // The first push stops after one section and stays open, which leaves its handle for the third
    // push to use.
    first.leaveOpenAfterSections = 1;
    Push(std::move(first), [weak = weak_from_this(), push, next](const SimTransferOutcome& started) {
        const auto self = weak.lock();
        // Without a handle there is nothing to take over from, so the step ends here and the
        // script goes on.
        if (!self || started.resourceHandle == 0) {
            return next();
        }
        // The second push goes to the same path and runs to its outcome before the old handle is
        // used again.
        self->Push(push, [weak = self->weak_from_this(), push, next,
                          handle = started.resourceHandle](const SimTransferOutcome&) {
            const auto again = weak.lock();
            if (!again) {
                return next();
            }
            auto stale = push;
            stale.staleHandle = handle;
            // The first push has sent section 0, so the stale one goes on at section 1, where its
            // sender would have continued.
            stale.continuationIndex = 1;
            again->Push(std::move(stale), [next](const SimTransferOutcome&) { next(); });
        });
    });
}

void SimSession::Finish() {
    if (!open_) {
        return;
    }
    // Cleared first: the callbacks below may call back into the session, and they must find it
    // closed. It also makes a second Finish return at once.
    open_ = false;
    online_ = false;
    asio::error_code ignored;
    // Errors are ignored because the client may already have gone; close releases the socket
    // either way.
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    // cancel only queues the handlers and does not run them here, so the set does not change
    // during this loop.
    for (const auto& timer : timers_) {
        timer->cancel();
    }
    timers_.clear();
    // Moved out so that a callback cannot change the map being walked. A request made from a
    // callback finds the session closed and fails at once, without adding a waiter.
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& [sign, waiter] : waiters) {
        waiter.timer->cancel();
        try {
            waiter.done(std::nullopt);
        } catch (const std::exception& error) {
            Log(std::string("an answer callback failed: ") + error.what());
        }
    }
    // Counted last, so a test that waits for the disconnect finds that the pending requests have
    // already been told.
    state_->Recorder().Update([](SimRecord& record) { ++record.disconnects; });
}

// The number is the one in the record's entries, so log lines and recorded frames can be matched.
void SimSession::Log(const std::string& line) const {
    state_->Log("[connection " + std::to_string(number_) + "] " + line);
}

} // namespace pelmo::printersim
