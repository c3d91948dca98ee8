/*
 * Stores the settings and the controller for the connection's file transfer; the setters return
 * the feature itself, so that calls can be chained while the client is configured.
 */
#include "dmtp/files/transfer/DmtpFileTransferFeature.h"

#include <utility>

namespace pelmo::dmtp {

// The fallback leaves the controller pointer set even when the caller passes null explicitly.
DmtpFileTransferFeature::DmtpFileTransferFeature(
    std::shared_ptr<IFileResourceController> fileResourceController)
    : fileResourceController_(fileResourceController ? std::move(fileResourceController)
                                                     : FileResourceController::Default()) {}

DmtpFileTransferFeature& DmtpFileTransferFeature::SetRootPath(std::optional<std::string> rootPath) {
    rootPath_ = std::move(rootPath);
    return *this;
}

DmtpFileTransferFeature& DmtpFileTransferFeature::SetMaxSmallFileLength(std::int32_t length) {
    maxSmallFileLength_ = length;
    return *this;
}

// Writes the same field as SetStartProtocol, so the later call wins.
DmtpFileTransferFeature& DmtpFileTransferFeature::SetProtocolFlags(std::uint16_t start) {
    startProtocol_ = start;
    return *this;
}

} // namespace pelmo::dmtp
