#include "dmtp/actor/DmtpActor.h"
#include "dmtp/codec/frame/DmtpMessage.h"
#include "dmtp/files/transfer/DmtpFileTransferActor.h"

#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>

#include <exception>
#include <utility>

namespace pelmo::dmtp {
namespace {

template <class P> using Responder = asio::awaitable<void> (DmtpFileTransferActor::*)(std::shared_ptr<P>);

// Keeps the actor alive for as long as a responder that nobody awaits runs.
template <class P>
asio::awaitable<void> RunResponder(std::shared_ptr<DmtpFileTransferActor> self, Responder<P> responder,
                                   std::shared_ptr<P> request) {
    co_await ((*self).*responder)(std::move(request));
}

// The completion of a responder that nobody awaits: without it the error would be lost.
struct LogEscapedError {
    std::weak_ptr<DmtpFileTransferActor> Actor;
    std::uint16_t Flag = 0;

    void operator()(std::exception_ptr error) const noexcept {
        if (!error) {
            return;
        }
        try {
            auto actor = Actor.lock();
            if (!actor) {
                return;
            }
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                actor->LogDispatchError(Flag, e.what());
            } catch (...) {
                actor->LogDispatchError(Flag, "unknown error");
            }
        } catch (...) {
            return; // nothing may leave a completion handler, not even a failing logger
        }
    }
};

// Reads the record into memory of its own: the frame's body is released once the dispatch
// returns, while responders that are not awaited go on using the record.
template <class P> std::shared_ptr<P> Unpack(DmtpMessage& message) {
    auto package = std::make_shared<P>();
    if (message.Body) {
        message.Body->SetPosition(0);
        package->Unpackage(*message.Body);
    } else {
        ByteBlock empty;
        package->Unpackage(empty);
    }
    return package;
}

template <class P>
void StartOnPool(const std::shared_ptr<DmtpFileTransferActor>& self, std::uint16_t flag,
                 Responder<P> responder, std::shared_ptr<P> request) {
    asio::co_spawn(self->PoolExecutor, RunResponder(self, responder, std::move(request)),
                   LogEscapedError{self, flag});
}

// Spawned on the receive path's own executor, from which the spawn dispatches at once: the
// responder runs here up to its first wait that does not complete at once, before the next
// frame is dispatched, and then goes on by itself.
template <class P>
asio::awaitable<void> StartDirectly(std::shared_ptr<DmtpFileTransferActor> self, std::uint16_t flag,
                                    Responder<P> responder, std::shared_ptr<P> request) {
    auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(executor, RunResponder(self, responder, std::move(request)), LogEscapedError{self, flag});
}

} // namespace

asio::awaitable<bool> DmtpFileTransferActor::InputReceivedData(DmtpMessage& message) {
    const auto flag = message.ProtocolFlags;
    const auto row = FindMessage(flag);
    if (!row) {
        co_return false;
    }
    std::optional<std::string> failure;
    try {
        co_await Dispatch(*row, message);
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown error";
    }
    if (failure) {
        LogDispatchError(flag, *failure);
    }
    co_return true;
}

// The client never forwards messages to other actors (it has no route service, so its
// actor never allows routing): every message is handled here.
asio::awaitable<void> DmtpFileTransferActor::Dispatch(Message row, DmtpMessage& message) {
    auto self = shared_from_this();
    const auto flag = message.ProtocolFlags;
    const auto unpacked = [this, flag] {
        if (OnUnpacked) {
            OnUnpacked(flag);
        }
    };
    const auto answer = [this](std::shared_ptr<IWaitResult> package) {
        if (auto actor = GetDmtpActor()) {
            actor->GetWaitHandlePool().SetRun(std::move(package));
        }
    };
    switch (row) {
    case Message::PullFileResourceInfoRequest: {
        auto request = Unpack<FileTransferRouterPackage>(message);
        unpacked();
        StartOnPool(self, flag, &DmtpFileTransferActor::RequestPullFileResourceInfo, std::move(request));
        break;
    }
    case Message::PullFileSectionRequest: {
        auto request = Unpack<WaitFileSection>(message);
        unpacked();
        co_await RequestPullFileSection(std::move(request));
        break;
    }
    case Message::PushFileResourceInfoRequest: {
        auto request = Unpack<FileTransferRouterPackage>(message);
        unpacked();
        co_await StartDirectly(self, flag, &DmtpFileTransferActor::RequestPushFileResourceInfo,
                               std::move(request));
        break;
    }
    case Message::PushFileSectionRequest: {
        // Awaited here, so the frame's body can carry the section's bytes to the write
        // instead of a copy of them. A writer that still reads the body while it arrived ends
        // first.
        auto arrival = std::dynamic_pointer_cast<SectionArrival>(message.ArrivalWork);
        if (arrival) {
            co_await arrival->WaitUntilIdle();
        }
        auto request = std::make_shared<WaitFileSection>();
        request->UnpackageInPlace(std::move(message.Body));
        unpacked();
        co_await RequestPushFileSection(std::move(request), std::move(arrival));
        break;
    }
    case Message::FinishedFileResourceInfoRequest: {
        auto request = Unpack<WaitFinishedPackage>(message);
        unpacked();
        StartOnPool(self, flag, &DmtpFileTransferActor::RequestFinishedFileResourceInfo, std::move(request));
        break;
    }
    case Message::PullSmallFileRequest: {
        auto request = Unpack<WaitSmallFilePackage>(message);
        unpacked();
        StartOnPool(self, flag, &DmtpFileTransferActor::RequestPullSmallFile, std::move(request));
        break;
    }
    case Message::PushSmallFileRequest: {
        auto request = Unpack<WaitSmallFilePackage>(message);
        unpacked();
        co_await StartDirectly(self, flag, &DmtpFileTransferActor::RequestPushSmallFile, std::move(request));
        break;
    }
    case Message::PullFileResourceInfoResponse:
    case Message::PushFileResourceInfoResponse: {
        auto response = Unpack<FileTransferRouterPackage>(message);
        unpacked();
        answer(std::move(response));
        break;
    }
    case Message::PullFileSectionResponse:
    case Message::PushFileSectionResponse: {
        auto response = Unpack<WaitFileSection>(message);
        unpacked();
        answer(std::move(response));
        break;
    }
    case Message::FinishedFileResourceInfoResponse: {
        auto response = Unpack<WaitFinishedPackage>(message);
        unpacked();
        answer(std::move(response));
        break;
    }
    case Message::PullSmallFileResponse:
    case Message::PushSmallFileResponse: {
        auto response = Unpack<WaitSmallFilePackage>(message);
        unpacked();
        answer(std::move(response));
        break;
    }
    }
}

} // namespace pelmo::dmtp
