/*
 * Keeps the connections in one list that is touched only under lock_. Connections leave the set
 * either through takeOtherUsers(), after which disposing them is up to the caller, or through
 * disposeAll().
 */
#include "PrinterLinks/DmtpClientSet.h"

#include "dmtp/tcp/TcpDmtpClient.h"

#include <algorithm>

namespace Pelmo::PrinterLinks {

DmtpClientSet::~DmtpClientSet() {
    disposeAll();
}

const std::shared_ptr<DmtpClientSet>& DmtpClientSet::process() {
    static const auto set = std::make_shared<DmtpClientSet>();
    return set;
}

void DmtpClientSet::add(Entry entry) {
    std::lock_guard guard(lock_);
    entries_.push_back(std::move(entry));
}

std::vector<DmtpClientSet::Entry> DmtpClientSet::entries() const {
    std::lock_guard guard(lock_);
    return entries_;
}

std::vector<DmtpClientSet::Entry> DmtpClientSet::takeOtherUsers(const QString& userId) {
    std::lock_guard guard(lock_);
    std::vector<Entry> taken;
    // Keeps the order on both sides: with users A, B, A and userId A, both A entries stay and B is
    // handed back.
    const auto kept = std::stable_partition(entries_.begin(), entries_.end(),
                                            [&](const Entry& entry) { return entry.userId == userId; });
    std::move(kept, entries_.end(), std::back_inserter(taken));
    entries_.erase(kept, entries_.end());
    return taken;
}

void DmtpClientSet::disposeAll() noexcept {
    std::vector<Entry> taken;
    {
        // Only the swap needs the lock; Dispose() runs outside it, so it cannot deadlock on a call
        // back into the set.
        std::lock_guard guard(lock_);
        taken.swap(entries_);
    }
    for (const Entry& entry : taken) {
        try {
            if (entry.client)
                entry.client->Dispose();
        } catch (...) {
            // Disposal runs at exit and in destructors: one link's failure must not keep the
            // others open.
        }
    }
}

} // namespace Pelmo::PrinterLinks
