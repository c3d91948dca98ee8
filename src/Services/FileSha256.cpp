/*
 * Feeds the file through the hash from the open device instead of loading it whole; a failed open
 * or read yields nullopt.
 */
#include "Services/FileSha256.h"

#include <QCryptographicHash>
#include <QFile>

namespace Pelmo::Services {

std::optional<QByteArray> FileSha256::of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return std::nullopt;
    return hash.result();
}

} // namespace Pelmo::Services
