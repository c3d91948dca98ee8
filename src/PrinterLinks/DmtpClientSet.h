#pragma once

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace pelmo::dmtp {
class TcpDmtpClient;
}

namespace Pelmo::PrinterLinks {

// Every printer connection the application built, also those whose first connect failed
// (their reconnection connects them later), each with the user it presents. Whoever holds
// the set disposes the connections: at exit before the protocol's threads stop, and on the
// set's own destruction.
class DmtpClientSet {
public:
    struct Entry {
        std::shared_ptr<pelmo::dmtp::TcpDmtpClient> client;
        QString userId;
        bool connectedAtFirst = false;
    };

    DmtpClientSet() = default;
    ~DmtpClientSet();
    DmtpClientSet(const DmtpClientSet&) = delete;
    DmtpClientSet& operator=(const DmtpClientSet&) = delete;

    // The process's: the one the application disposes at exit.
    static const std::shared_ptr<DmtpClientSet>& process();

    void add(Entry entry);
    std::vector<Entry> entries() const;
    // Removes and hands back the connections that present another user than `userId`.
    std::vector<Entry> takeOtherUsers(const QString& userId);
    // Disposes and forgets every connection; later additions are kept as usual.
    void disposeAll() noexcept;

private:
    mutable std::mutex lock_;
    std::vector<Entry> entries_;
};

} // namespace Pelmo::PrinterLinks
