/*
 * Turns a package into message body bytes and replaces the transfer actor's responders with ones
 * that only write to a log. Each override passes a fixed name and the Sign of its request to
 * Record, which does the logging, yielding and failing. The order of start and end entries shows
 * whether a dispatch waited for a responder. Set YieldInResponders and FailIn before dispatching,
 * as they are read while a responder runs.
 */
#pragma once

#include "dmtp/codec/bytes/ByteBlock.h"
#include "dmtp/codec/bytes/IPackage.h"
#include "dmtp/files/resources/FileResourceController.h"
#include "dmtp/files/transfer/DmtpFileTransferActor.h"

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelmo::dmtp::test {

// The bytes are copied into the string, so the result does not depend on the local block.
inline std::string BodyOf(const IPackage& package) {
    ByteBlock block;
    package.Package(block);
    const auto bytes = block.Memory();
    return std::string(bytes.begin(), bytes.end());
}

// Records which responder ran with which Sign; a responder may give up its thread once
// (to show what runs before the dispatch goes on) or fail.
class RecordingFileTransferActor : public DmtpFileTransferActor {
public:
    using DmtpFileTransferActor::DmtpFileTransferActor;

    std::shared_ptr<std::vector<std::string>> Log = std::make_shared<std::vector<std::string>>();
    bool YieldInResponders = false;
    // Compared with the name given to Record, such as "PullSmallFile", not with the method's name.
    std::string FailIn;

    asio::awaitable<void> RequestPullFileResourceInfo(std::shared_ptr<FileTransferRouterPackage> r) override {
        return Record("PullFileResourceInfo", r->Sign);
    }
    asio::awaitable<void> RequestPullFileSection(std::shared_ptr<WaitFileSection> r) override {
        return Record("PullFileSection", r->Sign);
    }
    asio::awaitable<void> RequestPushFileResourceInfo(std::shared_ptr<FileTransferRouterPackage> r) override {
        return Record("PushFileResourceInfo", r->Sign);
    }
    asio::awaitable<void> RequestPushFileSection(std::shared_ptr<WaitFileSection> r,
                                                 std::shared_ptr<const SectionArrival>) override {
        return Record("PushFileSection", r->Sign);
    }
    asio::awaitable<void> RequestFinishedFileResourceInfo(std::shared_ptr<WaitFinishedPackage> r) override {
        return Record("FinishedFileResourceInfo", r->Sign);
    }
    asio::awaitable<void> RequestPullSmallFile(std::shared_ptr<WaitSmallFilePackage> r) override {
        return Record("PullSmallFile", r->Sign);
    }
    asio::awaitable<void> RequestPushSmallFile(std::shared_ptr<WaitSmallFilePackage> r) override {
        return Record("PushSmallFile", r->Sign);
    }

private:
    // Takes its arguments by value because the coroutine may start after the caller's request is
    // gone.
    asio::awaitable<void> Record(std::string name, std::int32_t sign) {
        const auto entry = name + " " + std::to_string(sign);
        Log->push_back(entry + " start");
        if (YieldInResponders) {
            auto executor = co_await asio::this_coro::executor;
            // Queues the rest behind work already posted, so other entries can land between start
            // and end.
            co_await asio::post(executor, asio::use_awaitable);
        }
        // A failing responder leaves a start entry without an end.
        if (FailIn == name) {
            throw std::runtime_error("boom");
        }
        Log->push_back(entry + " end");
    }
};

} // namespace pelmo::dmtp::test
