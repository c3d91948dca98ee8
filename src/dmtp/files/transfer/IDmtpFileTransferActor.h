#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace pelmo::dmtp {

class DmtpActor;

// The file-transfer side of one connection, registered on its DmtpActor under this type.
class IDmtpFileTransferActor {
public:
    virtual ~IDmtpFileTransferActor() = default;

    // Null once the connection's actor is gone.
    virtual std::shared_ptr<dmtp::DmtpActor> GetDmtpActor() const = 0;
    virtual const std::string& GetRootPath() const = 0;
    virtual std::int32_t GetMaxSmallFileLength() const = 0;
    // Called by the DmtpActor when it disposes its sub-actors.
    virtual void Dispose() = 0;
    virtual bool IsDisposed() const = 0;
};

} // namespace pelmo::dmtp
