#pragma once

// Drives the file-transfer responders the way a connection does: records built here go in
// through the actor's dispatch, and the answers are read back from the frames the actor
// sent. A scripted plugin stands behind both events; the files live in a fresh folder.
#include "dmtp/actor/DmtpActorTestHarness.h"
#include "dmtp/files/resources/FileResourceController.h"
#include "dmtp/files/resources/FileResourceTestFiles.h"
#include "dmtp/files/storage/FilePoolTestFolder.h"
#include "dmtp/files/transfer/DmtpFileTransferActor.h"
#include "dmtp/files/transfer/FileTransferActorTestSupport.h"
#include "dmtp/files/transfer/ObservedFileController.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelmo::dmtp::test {

// What a plugin saw of one event, copied when it was raised.
struct SeenEvent {
    std::string Name;
    TransferType Type = TransferType::Push;
    std::shared_ptr<RemoteFileInfo> FileInfo;
    std::shared_ptr<Metadata> Meta;
    std::optional<std::string> SavePath;
    std::optional<std::string> ResourcePath;
    Result Outcome;
    // How many answers had gone out when the event was raised.
    std::size_t FramesBefore = 0;
};

// Stands for the application's plugins: permits or refuses, may redirect the path or fail.
struct ScriptedPlugin {
    bool Permit = true;
    std::optional<std::string> Message;
    std::optional<std::string> SavePath;
    std::optional<std::string> ResourcePath;
    bool FailTransferring = false;
    bool FailTransferred = false;
};

class FileTransferResponderTest : public FilePoolTestFolder {
protected:
    using Message = DmtpFileTransferActor::Message;

    void SetUp() override {
        FilePoolTestFolder::SetUp();
        harness.logger->set_level(spdlog::level::debug);
        files = MakeActor(harness);
    }

    std::shared_ptr<DmtpFileTransferActor> MakeActor(ActorHarness& connection) {
        auto actor = std::make_shared<DmtpFileTransferActor>(connection.actor, controller);
        actor->SetProtocolFlags(30);
        actor->PoolExecutor = connection.io.get_executor();
        actor->RootPath = folder_.string();
        actor->OnFileTransfering = [this](std::shared_ptr<DmtpActor>, FileTransferringEventArgs& e) {
            return Transferring(e);
        };
        actor->OnFileTransfered = [this](std::shared_ptr<DmtpActor>, FileTransferredEventArgs& e) {
            return Transferred(e);
        };
        return actor;
    }

    // Dispatches the record under the flag of `row` and runs until everything it started,
    // file work included, is done.
    void Send(Message row, const IPackage& package) { SendTo(harness, files, row, package); }
    void SendTo(ActorHarness& connection, const std::shared_ptr<DmtpFileTransferActor>& actor, Message row,
                const IPackage& package) {
        auto message =
            std::make_shared<DmtpMessage>(ActorHarness::MessageOf(actor->Flag(row), BodyOf(package)));
        auto consumed = connection.Start(Dispatch(actor, message));
        connection.RunAll();
        connection.RethrowFirstError();
        ASSERT_EQ(*consumed, true);
    }

    // The last answer, which must have gone out with the flag of `row`.
    template <class P> P Answer(Message row) { return AnswerFrom<P>(harness, row); }
    template <class P> P AnswerFrom(ActorHarness& connection, Message row) {
        if (connection.transport->Frames.empty()) {
            ADD_FAILURE() << "no answer was sent";
            return P();
        }
        const auto& frame = connection.transport->Frames.back();
        EXPECT_EQ(frame.Flag, files->Flag(row));
        return Read<P>(frame.Body);
    }
    std::size_t Answers() const { return harness.transport->Frames.size(); }

    template <class P> static P Read(const std::string& body) {
        ByteBlock block(static_cast<std::int32_t>(body.size()));
        block.Write(body);
        block.SetPosition(0);
        P package;
        package.Unpackage(block);
        return package;
    }

    static std::shared_ptr<RemoteFileInfo> Describe(const std::string& name, std::int64_t length) {
        auto info = std::make_shared<RemoteFileInfo>();
        info->Name = name;
        info->FullName = "/printer/" + name;
        info->Length = length;
        return info;
    }
    static std::shared_ptr<Metadata> Meta() { return std::make_shared<Metadata>(Metadata{{"job", "7"}}); }

    const SeenEvent* Event(const std::string& name) const {
        for (const auto& seen : events) {
            if (seen.Name == name) {
                return &seen;
            }
        }
        return nullptr;
    }
    bool Logged(const std::string& text) const { return harness.log.str().find(text) != std::string::npos; }

    ActorHarness harness;
    std::shared_ptr<ObservedFileController> controller = std::make_shared<ObservedFileController>(
        FileResourceController::Create({}, std::chrono::milliseconds(0)));
    std::shared_ptr<DmtpFileTransferActor> files;
    ScriptedPlugin plugin;
    std::vector<SeenEvent> events;

private:
    static asio::awaitable<bool> Dispatch(std::shared_ptr<DmtpFileTransferActor> actor,
                                          std::shared_ptr<DmtpMessage> message) {
        co_return co_await actor->InputReceivedData(*message);
    }

    SeenEvent Seen(const std::string& name, const FileTransferringEventArgs& e) const {
        return {name, e.TransferType, e.FileInfo, e.Metadata, e.SavePath, e.ResourcePath, {}, Answers()};
    }

    asio::awaitable<void> Transferring(FileTransferringEventArgs& e) {
        events.push_back(Seen("transferring", e));
        if (plugin.FailTransferring) {
            throw std::runtime_error("plugin failed");
        }
        e.IsPermitted = plugin.Permit;
        e.Message = plugin.Message;
        if (plugin.SavePath) {
            e.SavePath = plugin.SavePath;
        }
        if (plugin.ResourcePath) {
            e.ResourcePath = plugin.ResourcePath;
        }
        co_return;
    }

    asio::awaitable<void> Transferred(FileTransferredEventArgs& e) {
        auto seen = Seen("transferred", e);
        seen.Outcome = e.Result;
        events.push_back(std::move(seen));
        if (plugin.FailTransferred) {
            throw std::runtime_error("plugin failed afterwards");
        }
        co_return;
    }
};

} // namespace pelmo::dmtp::test
