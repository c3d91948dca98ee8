#include "SimPullTransfer.h"

#include "SimSession.h"

#include <exception>

namespace pelmo::printersim {

namespace {

constexpr std::uint8_t kSuccess = 1;

} // namespace

void SimPullTransfer::Start(const std::shared_ptr<SimSession>& session, SimPull pull, Done done) {
    std::shared_ptr<SimPullTransfer> transfer(new SimPullTransfer(session, std::move(pull), std::move(done)));
    if (transfer->pull_.sectionSize <= 0) {
        transfer->RequestSmall();
    } else {
        transfer->Open();
    }
}

SimPullTransfer::SimPullTransfer(const std::shared_ptr<SimSession>& session, SimPull pull, Done done)
    : session_(session), pull_(std::move(pull)), done_(std::move(done)),
      printerId_(session->State().Options().printerId) {}

void SimPullTransfer::RequestSmall() {
    auto session = session_.lock();
    if (!session) {
        return Fail("small", std::nullopt);
    }
    SimWaitSmallFilePackage request;
    request.router.sourceId = printerId_;
    request.path = pull_.path;
    request.metadata = pull_.metadata;
    session->RequestFile<SimWaitSmallFilePackage>(
        SimFileMessage::PullSmallFileRequest, std::move(request), pull_.timeout,
        [self = shared_from_this()](std::optional<SimWaitSmallFilePackage> reply) {
            if (reply) {
                self->outcome_.path = reply->path;
            }
            if (!reply || reply->router.status != kSuccess) {
                return self->Fail("small", reply ? std::optional(reply->router) : std::nullopt);
            }
            auto& outcome = self->outcome_;
            outcome.fileInfo = reply->fileInfo;
            outcome.bytes = reply->data.value_or(std::vector<std::uint8_t>{});
            outcome.bytesMoved = static_cast<std::int64_t>(outcome.bytes.size());
            if (!reply->fileInfo) {
                outcome.faults.push_back("the reply does not describe the file");
            } else if (reply->fileInfo->length != outcome.bytesMoved) {
                outcome.faults.push_back("the reply carries " + std::to_string(outcome.bytesMoved) +
                                         " bytes of a file of " + std::to_string(reply->fileInfo->length));
            }
            outcome.stage = "small";
            outcome.status = reply->router.status;
            outcome.message = reply->router.message;
            outcome.ok = outcome.faults.empty();
            self->End();
        });
}

void SimPullTransfer::Open() {
    auto session = session_.lock();
    if (!session) {
        return Fail("info", std::nullopt);
    }
    SimFileTransferRouterPackage request;
    request.router.sourceId = printerId_;
    request.path = pull_.path;
    request.fileSectionSize = pull_.sectionSize;
    request.metadata = pull_.metadata;
    session->RequestFile<SimFileTransferRouterPackage>(
        SimFileMessage::PullFileResourceInfoRequest, std::move(request), pull_.timeout,
        [self = shared_from_this()](std::optional<SimFileTransferRouterPackage> reply) {
            if (reply) {
                self->outcome_.path = reply->path;
                self->outcome_.resourceHandle = reply->resourceHandle;
                self->outcome_.fileInfo = reply->fileInfo;
            }
            if (!reply || reply->router.status != kSuccess) {
                return self->Fail("info", reply ? std::optional(reply->router) : std::nullopt);
            }
            if (!reply->fileInfo) {
                self->outcome_.faults.push_back("the reply does not describe the file");
                return self->Fail("info", reply->router);
            }
            try {
                self->sections_ = SimFileSection::Cut(reply->resourceHandle, reply->fileInfo->length,
                                                      self->pull_.sectionSize);
            } catch (const std::exception& error) {
                self->outcome_.faults.push_back(error.what());
                return self->Fail("info", reply->router);
            }
            self->RequestSection();
        });
}

void SimPullTransfer::RequestSection() {
    if (next_ >= sections_.size()) {
        return SendFinished();
    }
    auto session = session_.lock();
    const auto section = sections_[next_++];
    const auto stage = "section " + std::to_string(section.index);
    if (!session) {
        return Fail(stage, std::nullopt);
    }
    SimWaitFileSection request;
    request.router.sourceId = printerId_;
    request.fileSection = section;
    session->RequestFile<SimWaitFileSection>(
        SimFileMessage::PullFileSectionRequest, std::move(request), pull_.timeout,
        [self = shared_from_this(), section, stage](std::optional<SimWaitFileSection> reply) {
            if (!reply || reply->router.status != kSuccess) {
                return self->Fail(stage, reply ? std::optional(reply->router) : std::nullopt);
            }
            const auto count = reply->value ? reply->value->size() : 0;
            if (count != static_cast<std::size_t>(section.length)) {
                self->outcome_.faults.push_back(stage + ": " + std::to_string(count) + " bytes instead of " +
                                                std::to_string(section.length));
                return self->Fail(stage, reply->router);
            }
            if (reply->value) {
                self->outcome_.bytes.insert(self->outcome_.bytes.end(), reply->value->begin(),
                                            reply->value->end());
            }
            self->outcome_.bytesMoved += static_cast<std::int64_t>(count);
            ++self->outcome_.sectionsAcknowledged;
            self->RequestSection();
        });
}

void SimPullTransfer::SendFinished() {
    auto session = session_.lock();
    if (!session) {
        return Fail("finished", std::nullopt);
    }
    SimWaitFinishedPackage request;
    request.router.sourceId = printerId_;
    request.resourceHandle = outcome_.resourceHandle;
    request.metadata = pull_.metadata;
    request.code = 1;
    session->RequestFile<SimWaitFinishedPackage>(
        SimFileMessage::FinishedFileResourceInfoRequest, std::move(request), pull_.timeout,
        [self = shared_from_this()](std::optional<SimWaitFinishedPackage> reply) {
            if (!reply || reply->router.status != kSuccess) {
                return self->Fail("finished", reply ? std::optional(reply->router) : std::nullopt);
            }
            self->outcome_.stage = "finished";
            self->outcome_.status = reply->router.status;
            self->outcome_.message = reply->router.message;
            self->outcome_.ok = self->outcome_.faults.empty();
            self->End();
        });
}

void SimPullTransfer::Fail(std::string stage, const std::optional<SimRouterPart>& reply) {
    outcome_.ok = false;
    outcome_.stage = std::move(stage);
    outcome_.status = reply ? reply->status : 0;
    outcome_.message = reply ? reply->message : std::nullopt;
    End();
}

void SimPullTransfer::End() {
    if (ended_) {
        return;
    }
    ended_ = true;
    auto done = std::move(done_);
    done(std::move(outcome_));
}

} // namespace pelmo::printersim
