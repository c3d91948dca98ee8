/*
 * Plays a push: the file goes out in one message, or is announced, cut into sections, sent through
 * a window of parallel requests and closed with a finished message. Announce or GoOnStale prepares
 * the sections and the starting index; after that each acknowledgement in OnSection decides
 * whether to send more, finish, leave the transfer open or cut the connection. The counters and
 * buffers are shared by all outstanding callbacks, and a push that has ended ignores late replies.
 */
#include "SimPushTransfer.h"

#include "SimSession.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace pelmo::printersim {

namespace {

// The status a section must carry in the client's reply to count as acknowledged.
constexpr std::uint8_t kSectionFinished = 4;

// "/a/b.pdf" gives "b.pdf", a path without a slash comes back whole, and one ending in a slash
// gives an empty name.
std::string LastPart(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

void SimPushTransfer::Start(const std::shared_ptr<SimSession>& session, SimPush push, Done done) {
    std::shared_ptr<SimPushTransfer> transfer(new SimPushTransfer(session, std::move(push), std::move(done)));
    // Tested first, so a push without sections is sent whole even when a stale handle is set.
    if (transfer->push_.sectionSize <= 0) {
        transfer->SendSmall();
    } else if (transfer->push_.staleHandle) {
        transfer->GoOnStale();
    } else {
        transfer->Announce();
    }
}

SimPushTransfer::SimPushTransfer(const std::shared_ptr<SimSession>& session, SimPush push, Done done)
    : exchange_(session, std::move(done)), push_(std::move(push)) {
    if (push_.name.empty()) {
        // Reads the member, as the parameter has already been moved from.
        push_.name = LastPart(push_.path);
    }
}

SimRemoteFileInfo SimPushTransfer::Describe() const {
    // Taken once so that the three times are identical.
    const auto now = SimRemoteFileInfo::UtcWord(std::chrono::system_clock::now());
    SimRemoteFileInfo info;
    info.lastWriteTime = now;
    info.lastAccessTime = now;
    info.creationTime = now;
    info.attributes = 0x80;
    info.fullName = "/scans/" + push_.name;
    info.name = push_.name;
    info.length = push_.source.length;
    return info;
}

void SimPushTransfer::SendSmall() {
    SimWaitSmallFilePackage request;
    request.path = push_.path;
    request.metadata = push_.metadata;
    request.fileInfo = Describe();
    // The whole content is read into memory before anything is sent, so a read error ends the push
    // without a request.
    try {
        request.data = push_.source.Read(0, push_.source.length);
    } catch (const std::exception& error) {
        exchange_.Outcome().faults.push_back(error.what());
        return Fail("small", std::nullopt);
    }
    const auto length = push_.source.length;
    exchange_.Ask<SimWaitSmallFilePackage>(
        "small", SimFileMessage::PushSmallFileRequest, std::move(request), push_.timeout,
        [self = shared_from_this(), length](std::optional<SimWaitSmallFilePackage> reply) {
            auto& outcome = self->exchange_.Outcome();
            if (reply) {
                outcome.path = reply->path;
            }
            if (self->exchange_.Refused("small", reply)) {
                return;
            }
            self->exchange_.CheckSwapped(reply->router);
            // The reply leaves the file's description and content out.
            if (reply->fileInfo) {
                outcome.faults.push_back("the reply carried the FileInfo back");
            }
            if (reply->data) {
                outcome.faults.push_back("the reply carried the Data back");
            }
            if (!reply->path || reply->path->empty()) {
                outcome.faults.push_back("the reply has no full path");
            }
            outcome.bytesMoved = length;
            self->exchange_.Succeed("small", reply->router);
        });
}

void SimPushTransfer::Announce() {
    SimFileTransferRouterPackage request;
    request.continuationIndex = push_.continuationIndex;
    request.path = push_.path;
    request.fileSectionSize = push_.sectionSize;
    request.fileInfo = Describe();
    request.metadata = push_.metadata;
    exchange_.Ask<SimFileTransferRouterPackage>(
        "info", SimFileMessage::PushFileResourceInfoRequest, std::move(request), push_.timeout,
        [self = shared_from_this()](std::optional<SimFileTransferRouterPackage> reply) {
            auto& outcome = self->exchange_.Outcome();
            if (reply) {
                outcome.resourceHandle = reply->resourceHandle;
            }
            if (self->exchange_.Refused("info", reply)) {
                return;
            }
            self->exchange_.CheckSwapped(reply->router);
            // A fault found by now ends the push before any section goes out.
            if (!outcome.faults.empty()) {
                return self->Fail("info", reply->router);
            }
            // Stops with the client's transfer announced but no section or finished message sent.
            if (self->push_.announceOnly) {
                return self->exchange_.Succeed("announced", reply->router);
            }
            try {
                self->sections_ = SimFileSection::Cut(reply->resourceHandle, self->push_.source.length,
                                                      self->push_.sectionSize);
            } catch (const std::exception& error) {
                outcome.faults.push_back(error.what());
                return self->Fail("info", reply->router);
            }
            // Resumes at the continuation index: 3 makes sections_[3] the first one sent, and a
            // negative index starts at 0.
            self->next_ = static_cast<std::size_t>(std::max(0, self->push_.continuationIndex));
            // Handled here because OnSection looks at the limit only after an acknowledgement,
            // which would be one section too late for 0.
            if (self->push_.dropAfterSections == 0) {
                return self->SendCutSection();
            }
            // Nothing is left to send, so no acknowledgement would ever lead to the finished
            // message.
            if (self->next_ >= self->sections_.size()) {
                return self->SendFinished();
            }
            self->SendSections();
        });
}

// Tops up the window; it runs once at the start and again after each good acknowledgement. With a
// window of 3, sections 0, 1 and 2 go out together, and the answer to any one of them lets section
// 3 follow. A window of zero or less counts as 1, or nothing would be sent.
void SimPushTransfer::SendSections() {
    auto session = exchange_.SessionFor("section " + std::to_string(next_));
    if (!session) {
        return;
    }
    while (!exchange_.Ended() && next_ < sections_.size() && inFlight_ < std::max(1, push_.window)) {
        const auto section = sections_[next_++];
        const auto flag = session->FileFlags().Flag(SimFileMessage::PushFileSectionRequest);
        auto buffer = FreeBuffer();
        try {
            // A reused buffer of the same size is not filled with zeros first.
            buffer->resize(static_cast<std::size_t>(section.length));
            push_.source.read(section.offset, *buffer);
        } catch (const std::exception& error) {
            exchange_.Outcome().faults.push_back(error.what());
            return Fail("section " + std::to_string(section.index), std::nullopt);
        }
        ++inFlight_;
        // The lambda builds only the frame's head, once the request's sign is known; the section's
        // bytes go along separately in the buffer.
        session->RequestFrame(
            flag,
            [flag, &section](std::int32_t sign) {
                SimWaitFileSection request;
                request.router.sign = sign;
                request.fileSection = section;
                return request.FrameHead(flag, section.length);
            },
            push_.timeout,
            [self = shared_from_this(), section](std::optional<std::string> body) {
                // Comes before any check, so the slot is freed also for a missing or late reply.
                --self->inFlight_;
                std::optional<SimWaitFileSection> reply;
                if (body) {
                    reply = SimWaitFileSection::Decode(*body);
                }
                self->OnSection(section, reply);
            },
            std::move(buffer));
    }
}

// A use count of 1 means that only buffers_ still holds the buffer, so no request is using its
// bytes and it can be overwritten. If all are taken a new one is added, so the list grows only to
// the number in use at once.
std::shared_ptr<std::vector<std::uint8_t>> SimPushTransfer::FreeBuffer() {
    for (const auto& buffer : buffers_) {
        if (buffer.use_count() == 1) {
            return buffer;
        }
    }
    return buffers_.emplace_back(std::make_shared<std::vector<std::uint8_t>>());
}

void SimPushTransfer::OnSection(const SimFileSection& sent, const std::optional<SimWaitFileSection>& reply) {
    // With several sections in flight, replies can still arrive after another one has ended the
    // push.
    if (exchange_.Ended()) {
        return;
    }
    const auto stage = "section " + std::to_string(sent.index);
    if (exchange_.Refused(stage, reply)) {
        return;
    }
    auto& outcome = exchange_.Outcome();
    if (!reply->fileSection || reply->fileSection->status != kSectionFinished) {
        outcome.faults.push_back(stage + ": the reply does not mark the section finished");
    } else {
        // The reply's status differs from the sent one by design, so it is levelled before the two
        // sections are compared.
        auto answered = *reply->fileSection;
        answered.status = sent.status;
        if (answered != sent) {
            outcome.faults.push_back(stage + ": the reply describes another section");
        }
    }
    if (reply->value) {
        outcome.faults.push_back(stage + ": the reply carried the section's bytes back");
    }
    // Any fault ends a sectioned push, whereas SendSmall records its faults and goes on to
    // Succeed.
    if (!outcome.faults.empty()) {
        return Fail(stage, reply->router);
    }
    ++outcome.sectionsAcknowledged;
    outcome.bytesMoved += sent.length;
    // The limits come before the finish test, so a limit equal to the number of sections still
    // takes effect. With a limit of 2, the second acknowledgement triggers the cut.
    if (push_.dropAfterSections && outcome.sectionsAcknowledged >= *push_.dropAfterSections) {
        return SendCutSection();
    }
    if (push_.leaveOpenAfterSections && outcome.sectionsAcknowledged >= *push_.leaveOpenAfterSections) {
        return exchange_.Succeed("left open", reply->router);
    }
    // Sections before the continuation index are never sent, so 10 sections from index 3 need 7
    // acknowledgements. The min keeps an index past the end from wrapping the unsigned
    // subtraction.
    const auto expected =
        sections_.size() - std::min(sections_.size(), static_cast<std::size_t>(push_.continuationIndex));
    // Counts acknowledgements instead of looking at next_, which reaches the end while the last
    // sections are still unanswered.
    if (static_cast<std::size_t>(outcome.sectionsAcknowledged) >= expected) {
        return SendFinished();
    }
    SendSections();
}

void SimPushTransfer::SendFinished() {
    SimWaitFinishedPackage request;
    request.resourceHandle = exchange_.Outcome().resourceHandle;
    request.metadata = push_.metadata;
    request.code = push_.finishedCode;
    exchange_.Ask<SimWaitFinishedPackage>(
        "finished", SimFileMessage::FinishedFileResourceInfoRequest, std::move(request), push_.timeout,
        [self = shared_from_this()](std::optional<SimWaitFinishedPackage> reply) {
            if (self->exchange_.Refused("finished", reply)) {
                return;
            }
            self->exchange_.CheckSwapped(reply->router);
            self->exchange_.Succeed("finished", reply->router);
        });
}

// Skips the announcement and uses the given handle as if a client had just issued it. Start calls
// this only when staleHandle is set, which the dereference needs.
void SimPushTransfer::GoOnStale() {
    auto& outcome = exchange_.Outcome();
    // SendFinished takes the handle from the outcome, which Announce would otherwise have filled.
    outcome.resourceHandle = *push_.staleHandle;
    try {
        sections_ = SimFileSection::Cut(*push_.staleHandle, push_.source.length, push_.sectionSize);
    } catch (const std::exception& error) {
        outcome.faults.push_back(error.what());
        return Fail("info", std::nullopt);
    }
    next_ = static_cast<std::size_t>(std::max(0, push_.continuationIndex));
    if (next_ >= sections_.size()) {
        return SendFinished();
    }
    SendSections();
}

// Ends the connection on purpose, either between frames or, when cutInsideSection is set and a
// section is left, partway through one. The section cut is the next unsent one, so earlier ones
// may still be unanswered.
void SimPushTransfer::SendCutSection() {
    if (!push_.cutInsideSection || next_ >= sections_.size()) {
        return Fail("dropped", std::nullopt);
    }
    auto session = exchange_.SessionFor("section " + std::to_string(next_));
    if (!session) {
        return;
    }
    const auto& section = sections_[next_];
    // Limits the cut to the section: 100 of 1000 bytes sends 100, and 0 sends the frame with none
    // of the section's bytes.
    const auto sent = std::clamp(*push_.cutInsideSection, 0, section.length);
    SimWaitFileSection request;
    // No answer is awaited, so any Sign will do.
    request.router.sign = 0x5ec7;
    request.fileSection = section;
    std::vector<std::uint8_t> frame;
    try {
        frame = request.FrameWithValue(
            session->FileFlags().Flag(SimFileMessage::PushFileSectionRequest), section.length,
            [this, &section](std::span<std::uint8_t> into) { push_.source.read(section.offset, into); });
    } catch (const std::exception& error) {
        exchange_.Outcome().faults.push_back(error.what());
        return Fail("section " + std::to_string(section.index), std::nullopt);
    }
    // The frame is built for the full section and then shortened, so its header still promises
    // every byte and the client is left waiting for the rest.
    frame.resize(frame.size() - static_cast<std::size_t>(section.length - sent));
    session->SendRaw(std::move(frame));
    // Leaves the connection open with the frame unfinished.
    if (push_.holdAfterCut) {
        return exchange_.Fail("held", std::nullopt);
    }
    // Goes to the exchange directly, because this class's own Fail would abort the session on
    // "dropped".
    exchange_.Fail("dropped", std::nullopt);
    // Once the start of the frame is out, unlike a plain drop.
    session->Drop();
}

// Ends the push at most once. The stage "dropped" also acts as a switch: it alone aborts the
// session, so the text must match the one SendCutSection passes.
void SimPushTransfer::Fail(std::string stage, const std::optional<SimRouterPart>& reply) {
    if (exchange_.Ended()) {
        return;
    }
    // Compared before the stage is moved away below.
    const bool drop = stage == "dropped";
    exchange_.Fail(std::move(stage), reply);
    // After the end, so that the replies the cut leaves unanswered find the push over.
    if (auto session = exchange_.Session(); session && drop) {
        session->Abort();
    }
}

} // namespace pelmo::printersim
