/*
 * Plays the sending side of a file push as separate requests, so that a test can stop, skip or
 * repeat a step. A file goes either in one request through small, or through announce, sections
 * and finish in that order, which sectioned runs as a whole. The answer to announce brings the
 * handle that the later steps send back; before any announce they would send 0. Answers pass
 * through note, which keeps the message and returns the status.
 */
#pragma once

#include "SimFileRecords.h"
#include "SimFileTransferFlags.h"

#include "dmtp/codec/packages/Metadata.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One file pushed from the printer's side, step by step, through anything that has the
// simulator's RequestFile: the simulator itself, or one held connection of it. The statuses
// are the answers' (1 success, 4 error, 12 refused, 25 sections missing); none means no answer.
class SimPush {
public:
    using Message = pelmo::printersim::SimFileMessage;
    static constexpr std::chrono::seconds kTimeout{5};

    // The name serves both as the request's path and as the name in the file description. The
    // small default section size lets even a short text span several sections.
    SimPush(std::string name, std::string content, pelmo::dmtp::Metadata metadata = {},
            std::int32_t sectionSize = 4)
        : name_(std::move(name)), content_(std::move(content)), metadata_(std::move(metadata)),
          sectionSize_(sectionSize) {}

    // How long each answer is waited for.
    SimPush& withTimeout(std::chrono::milliseconds timeout) {
        // This holds for each later request by itself, so a push in several steps can take longer
        // in all.
        timeout_ = timeout;
        return *this;
    }

    // No file description at all.
    SimPush& withoutFileInfo() {
        // Both small and announce then send an empty optional, so the length of the content is not
        // stated there.
        withFileInfo_ = false;
        return *this;
    }

    template <class Peer> std::optional<std::uint8_t> small(Peer& peer) {
        pelmo::printersim::SimWaitSmallFilePackage request;
        request.path = name_;
        request.metadata = metadata_;
        request.fileInfo = fileInfo();
        // The whole content travels in this one request; the handle and the section size play no
        // part.
        request.data = std::vector<std::uint8_t>(content_.begin(), content_.end());
        const auto answer = peer.RequestFile(Message::PushSmallFileRequest, request, timeout_);
        return note(answer);
    }

    template <class Peer> std::optional<std::uint8_t> announce(Peer& peer) {
        pelmo::printersim::SimFileTransferRouterPackage request;
        request.path = name_;
        request.fileSectionSize = sectionSize_;
        request.fileInfo = fileInfo();
        request.metadata = metadata_;
        const auto answer = peer.RequestFile(Message::PushFileResourceInfoRequest, request, timeout_);
        // A refusal that was answered still replaces the handle. With no answer the old one stays,
        // so later steps would go on with the handle of an earlier announce.
        if (answer)
            handle_ = answer->resourceHandle;
        return note(answer);
    }

    // Cuts with the same values as sections does, so the range from 0 to this count covers all
    // that sections can send.
    std::size_t sectionCount() const {
        return pelmo::printersim::SimFileSection::Cut(handle_, std::int64_t(content_.size()), sectionSize_)
            .size();
    }

    // Sections [from, to); the first status other than 1, or 1.
    template <class Peer> std::optional<std::uint8_t> sections(Peer& peer, std::size_t from, std::size_t to) {
        const auto all =
            pelmo::printersim::SimFileSection::Cut(handle_, std::int64_t(content_.size()), sectionSize_);
        // The upper end is clipped to the number of sections: with three of them, a range of 2 to
        // 9 sends just the last. A range that is empty or starts past the end sends nothing and
        // still returns 1.
        for (std::size_t index = from; index < std::min(to, all.size()); ++index) {
            const auto& section = all[index];
            pelmo::printersim::SimWaitFileSection request;
            request.fileSection = section;
            request.value = std::vector<std::uint8_t>(content_.begin() + section.offset,
                                                      content_.begin() + section.offset + section.length);
            const auto status = note(peer.RequestFile(Message::PushFileSectionRequest, request, timeout_));
            // An empty optional also differs from 1, so a missing answer ends the loop and is
            // returned as nullopt.
            if (status != 1)
                return status;
        }
        return 1;
    }

    template <class Peer> std::optional<std::uint8_t> finish(Peer& peer, std::uint8_t code = 1) {
        pelmo::printersim::SimWaitFinishedPackage request;
        request.resourceHandle = handle_;
        // The metadata given to the constructor is not repeated here: the field is present but
        // empty.
        request.metadata = pelmo::dmtp::Metadata{};
        request.code = code;
        return note(peer.RequestFile(Message::FinishedFileResourceInfoRequest, request, timeout_));
    }

    // Announce, every section, finish: the first status other than 1, or 1.
    template <class Peer> std::optional<std::uint8_t> sectioned(Peer& peer) {
        auto status = announce(peer);
        // A missing answer fails this comparison as well, so after a refused or unanswered step
        // the following ones are not sent, and finish is reached only when each section was
        // answered with 1.
        if (status == 1)
            status = sections(peer, 0, sectionCount());
        if (status == 1)
            status = finish(peer);
        return status;
    }

    // The Message of the last answer.
    const std::string& message() const { return message_; }

private:
    std::optional<pelmo::printersim::SimRemoteFileInfo> fileInfo() const {
        if (!withFileInfo_)
            return std::nullopt;
        pelmo::printersim::SimRemoteFileInfo info;
        info.name = name_;
        info.length = std::int64_t(content_.size());
        return info;
    }

    // Without an answer the previous message stays, so message() may belong to an earlier step. An
    // answer that has no message sets it to empty.
    template <class Answer> std::optional<std::uint8_t> note(const std::optional<Answer>& answer) {
        if (!answer)
            return std::nullopt;
        message_ = answer->router.message.value_or(std::string());
        return answer->router.status;
    }

    std::string name_;
    std::string content_;
    pelmo::dmtp::Metadata metadata_;
    std::int32_t sectionSize_;
    std::chrono::milliseconds timeout_ = kTimeout;
    bool withFileInfo_ = true;
    // Set by announce and shared by the sections and the finish that follow it.
    std::int32_t handle_ = 0;
    std::string message_;
};
