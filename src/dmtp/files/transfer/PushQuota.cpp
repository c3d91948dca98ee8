/*
 * Counts a connection's open pushes and their section-list bytes under one lock. A successful take
 * returns a share whose destructor gives the same amount back, so callers never release by hand.
 */
#include "dmtp/files/transfer/PushQuota.h"

#include "dmtp/files/transfer/FileTransferTexts.h"

namespace pelmo::dmtp {

std::shared_ptr<void> PushQuota::TryTake(std::size_t sectionListBytes, std::string_view& refusal) {
    {
        std::lock_guard guard(lock_);
        if (pushes_ >= MaxOpenPushes) {
            refusal = FileTransferTexts::TooManyOpenPushes;
            return nullptr;
        }
        // Subtracting from the limit avoids the overflow that adding a huge request to the total
        // could cause. With 60 MiB taken, 5 MiB is refused because only 4 are left.
        if (sectionListBytes > MaxSectionListBytes - bytes_) {
            refusal = FileTransferTexts::SectionListsTooLarge;
            return nullptr;
        }
        ++pushes_;
        bytes_ += sectionListBytes;
    }
    return std::make_shared<Share>(weak_from_this(), sectionListBytes);
}

PushQuota::Share::~Share() {
    // The share may outlive the connection's actor; then there is nothing to give back to.
    if (const auto alive = quota_.lock()) {
        alive->GiveBack(bytes_);
    }
}

void PushQuota::GiveBack(std::size_t sectionListBytes) {
    std::lock_guard guard(lock_);
    --pushes_;
    bytes_ -= sectionListBytes;
}

std::size_t PushQuota::OpenPushes() const {
    std::lock_guard guard(lock_);
    return pushes_;
}

std::size_t PushQuota::SectionListBytes() const {
    std::lock_guard guard(lock_);
    return bytes_;
}

} // namespace pelmo::dmtp
