#include "dmtp/actor/DmtpActor.h"
#include "dmtp/codec/frame/DmtpMessage.h"
#include "dmtp/files/transfer/DmtpFileTransferActor.h"
#include "dmtp/files/transfer/SectionArrival.h"

#include <asio/this_coro.hpp>

#include <memory>

namespace pelmo::dmtp {
namespace {

// Marks a frame whose section is left whole to its answer, so its head is read only once.
class NotWrittenEarly : public IArrivalWork {
public:
    void KeepBody(std::unique_ptr<ByteBlock>) noexcept override {}
};

// The plain function behind the reader that the connection's actor keeps: it holds this
// actor only weakly, like every other way in from the connection.
asio::awaitable<void> WriteArrivingSectionOf(std::weak_ptr<DmtpFileTransferActor> weak, DmtpMessage& frame) {
    if (auto actor = weak.lock()) {
        co_await actor->WriteArrivingSection(frame);
    }
}

} // namespace

void DmtpFileTransferActor::WriteSectionsAsTheyArrive() {
    auto actor = dmtpActor_.lock();
    if (!actor) {
        return;
    }
    std::weak_ptr<DmtpFileTransferActor> weak = weak_from_this();
    actor->SetArrivingBodyReader(Flag(Message::PushFileSectionRequest),
                                 [weak](DmtpMessage& frame) { return WriteArrivingSectionOf(weak, frame); });
}

std::shared_ptr<IArrivalWork> DmtpFileTransferActor::StartSectionArrival(DmtpMessage& frame) {
    auto& body = *frame.Body;
    WaitFileSection head;
    const auto place = head.UnpackageHead(body);
    // Only a section of an open push of this connection, whose bytes are the rest of the frame,
    // is written early; for anything else the answer reports what is wrong.
    if (!place || !head.FileSection || place->Length != head.FileSection->Length ||
        static_cast<std::int64_t>(place->Start) + place->Length != frame.BodyLength) {
        return std::make_shared<NotWrittenEarly>();
    }
    auto locator = fileController_->TryGetFileResourceLocator(FileOwner(), head.FileSection->ResourceHandle);
    if (!locator) {
        return std::make_shared<NotWrittenEarly>();
    }
    // The writer reads the bytes where they arrive, so the body takes its whole length now and
    // never moves again. Only a peer with an open push gets this far, and a section is at most
    // one frame.
    if (body.Capacity() < frame.BodyLength) {
        body.SetCapacity(frame.BodyLength, true);
    }
    return std::make_shared<SectionArrival>(std::move(locator), *head.FileSection,
                                            body.TotalMemory().data() + place->Start);
}

asio::awaitable<void> DmtpFileTransferActor::WriteArrivingSection(DmtpMessage& frame) {
    if (IsDisposed() || !frame.Body) {
        co_return;
    }
    if (!frame.ArrivalWork) {
        frame.ArrivalWork = StartSectionArrival(frame);
    }
    auto arrival = std::dynamic_pointer_cast<SectionArrival>(frame.ArrivalWork);
    if (!arrival || !arrival->Arrived(frame.Body->Length() - (frame.BodyLength - arrival->Section().Length),
                                      ArrivingWriteStep)) {
        co_return;
    }
    // Kept out of the call's own expression: g++ 12 destroys the arguments of a call that
    // shares a full-expression with a co_await twice.
    const auto executor = co_await asio::this_coro::executor;
    arrival->StartWriter(executor);
}

} // namespace pelmo::dmtp
