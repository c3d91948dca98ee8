#include "SimPushTransfer.h"

#include "SimSession.h"

#include <chrono>
#include <exception>

namespace pelmo::printersim {

namespace {

constexpr std::uint8_t kSuccess = 1;
constexpr std::uint8_t kSectionFinished = 4;

std::string LastPart(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

void SimPushTransfer::Start(const std::shared_ptr<SimSession>& session, SimPush push, Done done) {
    std::shared_ptr<SimPushTransfer> transfer(new SimPushTransfer(session, std::move(push), std::move(done)));
    if (transfer->push_.sectionSize <= 0) {
        transfer->SendSmall();
    } else {
        transfer->Announce();
    }
}

SimPushTransfer::SimPushTransfer(const std::shared_ptr<SimSession>& session, SimPush push, Done done)
    : session_(session), push_(std::move(push)), done_(std::move(done)),
      printerId_(session->State().Options().printerId) {
    if (push_.name.empty()) {
        push_.name = LastPart(push_.path);
    }
}

SimRemoteFileInfo SimPushTransfer::Describe() const {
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

void SimPushTransfer::CheckSwapped(const SimRouterPart& reply) {
    // The printer sends only its own id; a client answers with the ids swapped.
    if (reply.sourceId.has_value() || reply.targetId != printerId_) {
        outcome_.faults.push_back("the reply did not swap the ids");
    }
}

void SimPushTransfer::SendSmall() {
    auto session = session_.lock();
    if (!session) {
        return Fail("small", std::nullopt);
    }
    SimWaitSmallFilePackage request;
    request.router.sourceId = printerId_;
    request.path = push_.path;
    request.metadata = push_.metadata;
    request.fileInfo = Describe();
    try {
        request.data = push_.source.Read(0, push_.source.length);
    } catch (const std::exception& error) {
        outcome_.faults.push_back(error.what());
        return Fail("small", std::nullopt);
    }
    const auto length = push_.source.length;
    session->RequestFile<SimWaitSmallFilePackage>(
        SimFileMessage::PushSmallFileRequest, std::move(request), push_.timeout,
        [self = shared_from_this(), length](std::optional<SimWaitSmallFilePackage> reply) {
            if (!reply || reply->router.status != kSuccess) {
                if (reply) {
                    self->outcome_.path = reply->path;
                }
                return self->Fail("small", reply ? std::optional(reply->router) : std::nullopt);
            }
            self->CheckSwapped(reply->router);
            // The reply leaves the file's description and content out.
            if (reply->fileInfo) {
                self->outcome_.faults.push_back("the reply carried the FileInfo back");
            }
            if (reply->data) {
                self->outcome_.faults.push_back("the reply carried the Data back");
            }
            if (!reply->path || reply->path->empty()) {
                self->outcome_.faults.push_back("the reply has no full path");
            }
            self->outcome_.path = reply->path;
            self->outcome_.message = reply->router.message;
            self->outcome_.status = reply->router.status;
            self->outcome_.bytesMoved = length;
            self->outcome_.stage = "small";
            self->outcome_.ok = self->outcome_.faults.empty();
            self->End();
        });
}

void SimPushTransfer::Announce() {
    auto session = session_.lock();
    if (!session) {
        return Fail("info", std::nullopt);
    }
    SimFileTransferRouterPackage request;
    request.router.sourceId = printerId_;
    request.continuationIndex = push_.continuationIndex;
    request.path = push_.path;
    request.fileSectionSize = push_.sectionSize;
    request.fileInfo = Describe();
    request.metadata = push_.metadata;
    session->RequestFile<SimFileTransferRouterPackage>(
        SimFileMessage::PushFileResourceInfoRequest, std::move(request), push_.timeout,
        [self = shared_from_this()](std::optional<SimFileTransferRouterPackage> reply) {
            if (reply) {
                self->outcome_.resourceHandle = reply->resourceHandle;
            }
            if (!reply || reply->router.status != kSuccess) {
                return self->Fail("info", reply ? std::optional(reply->router) : std::nullopt);
            }
            self->CheckSwapped(reply->router);
            if (!self->outcome_.faults.empty()) {
                return self->Fail("info", reply->router);
            }
            try {
                self->sections_ = SimFileSection::Cut(reply->resourceHandle, self->push_.source.length,
                                                      self->push_.sectionSize);
            } catch (const std::exception& error) {
                self->outcome_.faults.push_back(error.what());
                return self->Fail("info", reply->router);
            }
            self->next_ = static_cast<std::size_t>(std::max(0, self->push_.continuationIndex));
            if (self->push_.dropAfterSections == 0) {
                return self->Fail("dropped", std::nullopt);
            }
            if (self->next_ >= self->sections_.size()) {
                return self->SendFinished();
            }
            self->SendSections();
        });
}

void SimPushTransfer::SendSections() {
    auto session = session_.lock();
    if (!session) {
        return Fail("section " + std::to_string(next_), std::nullopt);
    }
    while (!ended_ && next_ < sections_.size() && inFlight_ < std::max(1, push_.window)) {
        const auto section = sections_[next_++];
        const auto flag = session->FileFlags().Flag(SimFileMessage::PushFileSectionRequest);
        try {
            buffer_.resize(static_cast<std::size_t>(section.length));
            push_.source.read(section.offset, buffer_);
        } catch (const std::exception& error) {
            outcome_.faults.push_back(error.what());
            return Fail("section " + std::to_string(section.index), std::nullopt);
        }
        ++inFlight_;
        session->RequestFrame(
            flag,
            [this, flag, &section](std::int32_t sign) {
                SimWaitFileSection request;
                request.router.sign = sign;
                request.fileSection = section;
                return request.FrameWithValue(flag, section.length, [this](std::span<std::uint8_t> into) {
                    std::copy(buffer_.begin(), buffer_.end(), into.begin());
                });
            },
            push_.timeout,
            [self = shared_from_this(), section](std::optional<std::string> body) {
                --self->inFlight_;
                std::optional<SimWaitFileSection> reply;
                if (body) {
                    reply = SimWaitFileSection::Decode(*body);
                }
                self->OnSection(section, reply);
            });
    }
}

void SimPushTransfer::OnSection(const SimFileSection& sent, const std::optional<SimWaitFileSection>& reply) {
    if (ended_) {
        return;
    }
    const auto stage = "section " + std::to_string(sent.index);
    if (!reply || reply->router.status != kSuccess) {
        return Fail(stage, reply ? std::optional(reply->router) : std::nullopt);
    }
    if (!reply->fileSection || reply->fileSection->status != kSectionFinished) {
        outcome_.faults.push_back(stage + ": the reply does not mark the section finished");
    } else {
        auto answered = *reply->fileSection;
        answered.status = sent.status;
        if (answered != sent) {
            outcome_.faults.push_back(stage + ": the reply describes another section");
        }
    }
    if (reply->value) {
        outcome_.faults.push_back(stage + ": the reply carried the section's bytes back");
    }
    if (!outcome_.faults.empty()) {
        return Fail(stage, reply->router);
    }
    ++outcome_.sectionsAcknowledged;
    outcome_.bytesMoved += sent.length;
    if (push_.dropAfterSections && outcome_.sectionsAcknowledged >= *push_.dropAfterSections) {
        return Fail("dropped", std::nullopt);
    }
    const auto expected =
        sections_.size() - std::min(sections_.size(), static_cast<std::size_t>(push_.continuationIndex));
    if (static_cast<std::size_t>(outcome_.sectionsAcknowledged) >= expected) {
        return SendFinished();
    }
    SendSections();
}

void SimPushTransfer::SendFinished() {
    auto session = session_.lock();
    if (!session) {
        return Fail("finished", std::nullopt);
    }
    SimWaitFinishedPackage request;
    request.router.sourceId = printerId_;
    request.resourceHandle = outcome_.resourceHandle;
    request.metadata = push_.metadata;
    request.code = push_.finishedCode;
    session->RequestFile<SimWaitFinishedPackage>(
        SimFileMessage::FinishedFileResourceInfoRequest, std::move(request), push_.timeout,
        [self = shared_from_this()](std::optional<SimWaitFinishedPackage> reply) {
            if (!reply || reply->router.status != kSuccess) {
                return self->Fail("finished", reply ? std::optional(reply->router) : std::nullopt);
            }
            self->CheckSwapped(reply->router);
            self->outcome_.stage = "finished";
            self->outcome_.status = reply->router.status;
            self->outcome_.message = reply->router.message;
            self->outcome_.ok = self->outcome_.faults.empty();
            self->End();
        });
}

void SimPushTransfer::Fail(std::string stage, const std::optional<SimRouterPart>& reply) {
    if (ended_) {
        return;
    }
    outcome_.ok = false;
    outcome_.stage = std::move(stage);
    outcome_.status = reply ? reply->status : 0;
    outcome_.message = reply ? reply->message : std::nullopt;
    const bool drop = outcome_.stage == "dropped";
    End();
    // After End, so that the replies the cut leaves unanswered find the push over.
    if (auto session = session_.lock(); session && drop) {
        session->Abort();
    }
}

void SimPushTransfer::End() {
    if (ended_) {
        return;
    }
    ended_ = true;
    auto done = std::move(done_);
    done(std::move(outcome_));
}

} // namespace pelmo::printersim
