/*
 * Plays a pull as a chain of requests, each sent from the callback of the one before. A section
 * size of zero or less asks for the whole file in one message; otherwise the file is opened, cut
 * into sections, fetched one section at a time and closed with a finished message. Results and
 * faults gather in the exchange's outcome, and the exchange's Succeed or Fail ends the pull.
 */
#include "SimPullTransfer.h"

#include "SimSession.h"

#include <exception>

namespace pelmo::printersim {

void SimPullTransfer::Start(const std::shared_ptr<SimSession>& session, SimPull pull, Done done) {
    // The requests call shared_from_this, which needs an owning shared_ptr, so they start here and
    // not in the constructor. Each callback then holds the transfer, keeping it alive after Start
    // returns. The private constructor rules out make_shared.
    std::shared_ptr<SimPullTransfer> transfer(new SimPullTransfer(session, std::move(pull), std::move(done)));
    if (transfer->pull_.sectionSize <= 0) {
        transfer->RequestSmall();
    } else {
        transfer->Open();
    }
}

SimPullTransfer::SimPullTransfer(const std::shared_ptr<SimSession>& session, SimPull pull, Done done)
    : exchange_(session, std::move(done)), pull_(std::move(pull)) {}

void SimPullTransfer::RequestSmall() {
    SimWaitSmallFilePackage request;
    request.path = pull_.path;
    request.metadata = pull_.metadata;
    exchange_.Ask<SimWaitSmallFilePackage>(
        "small", SimFileMessage::PullSmallFileRequest, std::move(request), pull_.timeout,
        [self = shared_from_this()](std::optional<SimWaitSmallFilePackage> reply) {
            auto& outcome = self->exchange_.Outcome();
            // Noted before the refusal check, so the outcome keeps the path of a refused reply
            // too.
            if (reply) {
                outcome.path = reply->path;
            }
            // The lines below dereference the reply, so they rely on Refused returning true when
            // there is none.
            if (self->exchange_.Refused("small", reply)) {
                return;
            }
            outcome.fileInfo = reply->fileInfo;
            // Absent data counts as no bytes: that fits an empty file, but for a file of 5 the
            // check below records 0 bytes of 5.
            outcome.bytes = reply->data.value_or(std::vector<std::uint8_t>{});
            outcome.bytesMoved = static_cast<std::int64_t>(outcome.bytes.size());
            // These mismatches are only recorded, and the pull still goes on to Succeed; in Open a
            // missing description ends it, because the sections cannot be cut without a length.
            if (!reply->fileInfo) {
                outcome.faults.push_back("the reply does not describe the file");
            } else if (reply->fileInfo->length != outcome.bytesMoved) {
                outcome.faults.push_back("the reply carries " + std::to_string(outcome.bytesMoved) +
                                         " bytes of a file of " + std::to_string(reply->fileInfo->length));
            }
            self->exchange_.Succeed("small", reply->router);
        });
}

void SimPullTransfer::Open() {
    SimFileTransferRouterPackage request;
    request.path = pull_.path;
    request.fileSectionSize = pull_.sectionSize;
    request.metadata = pull_.metadata;
    exchange_.Ask<SimFileTransferRouterPackage>(
        "info", SimFileMessage::PullFileResourceInfoRequest, std::move(request), pull_.timeout,
        [self = shared_from_this()](std::optional<SimFileTransferRouterPackage> reply) {
            auto& outcome = self->exchange_.Outcome();
            if (reply) {
                outcome.path = reply->path;
                outcome.resourceHandle = reply->resourceHandle;
                outcome.fileInfo = reply->fileInfo;
            }
            if (self->exchange_.Refused("info", reply)) {
                return;
            }
            if (!reply->fileInfo) {
                outcome.faults.push_back("the reply does not describe the file");
                return self->exchange_.Fail("info", reply->router);
            }
            // The length comes from the reply, so an error from Cut is turned into a failed pull
            // instead of escaping the callback.
            try {
                self->sections_ = SimFileSection::Cut(reply->resourceHandle, reply->fileInfo->length,
                                                      self->pull_.sectionSize);
            } catch (const std::exception& error) {
                outcome.faults.push_back(error.what());
                return self->exchange_.Fail("info", reply->router);
            }
            self->RequestSection();
        });
}

// Only one section is outstanding at a time, because the next request leaves from the callback of
// the last. That lets the replies be appended in file order without sorting. With no sections at
// all it goes straight to the finished message.
void SimPullTransfer::RequestSection() {
    if (next_ >= sections_.size()) {
        return SendFinished();
    }
    const auto section = sections_[next_++];
    const auto stage = "section " + std::to_string(section.index);
    SimWaitFileSection request;
    request.fileSection = section;
    exchange_.Ask<SimWaitFileSection>(
        stage, SimFileMessage::PullFileSectionRequest, std::move(request), pull_.timeout,
        [self = shared_from_this(), section, stage](std::optional<SimWaitFileSection> reply) {
            if (self->exchange_.Refused(stage, reply)) {
                return;
            }
            auto& outcome = self->exchange_.Outcome();
            const auto count = reply->value ? reply->value->size() : 0;
            // Tested before anything is appended, so the outcome's bytes hold whole sections only.
            // For a section of 1000 bytes, a reply with 900 ends the pull; a missing value counts
            // as 0.
            if (count != static_cast<std::size_t>(section.length)) {
                outcome.faults.push_back(stage + ": " + std::to_string(count) + " bytes instead of " +
                                         std::to_string(section.length));
                return self->exchange_.Fail(stage, reply->router);
            }
            if (reply->value) {
                outcome.bytes.insert(outcome.bytes.end(), reply->value->begin(), reply->value->end());
            }
            outcome.bytesMoved += static_cast<std::int64_t>(count);
            ++outcome.sectionsAcknowledged;
            self->RequestSection();
        });
}

void SimPullTransfer::SendFinished() {
    SimWaitFinishedPackage request;
    // Stored by Open from the client's reply, so this must run after it.
    request.resourceHandle = exchange_.Outcome().resourceHandle;
    request.metadata = pull_.metadata;
    request.code = 1;
    exchange_.Ask<SimWaitFinishedPackage>(
        "finished", SimFileMessage::FinishedFileResourceInfoRequest, std::move(request), pull_.timeout,
        [self = shared_from_this()](std::optional<SimWaitFinishedPackage> reply) {
            if (!self->exchange_.Refused("finished", reply)) {
                self->exchange_.Succeed("finished", reply->router);
            }
        });
}

} // namespace pelmo::printersim
