/*
 * Hashes a file in blocks of 1 MiB, so memory use does not grow with its size, and tells the
 * progress meter the running total after each block.
 */
#include "Services/Update/FileSha256.h"

#include <QCryptographicHash>
#include <QFile>

namespace Pelmo::Services {

std::optional<QByteArray> FileSha256::of(const QString& path, const UpdateProgressCallback& progress) {
    constexpr qint64 kChunkBytes = 1024 * 1024;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    UpdateProgressMeter meter(progress, file.size());
    meter.advance(0);
    qint64 done = 0;
    QByteArray chunk(kChunkBytes, Qt::Uninitialized);
    while (true) {
        const qint64 read = file.read(chunk.data(), kChunkBytes);
        // An error midway discards the hash, which would cover only the start of the file.
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        hash.addData(QByteArrayView(chunk.constData(), read));
        done += read;
        meter.advance(done);
    }
    return hash.result();
}

} // namespace Pelmo::Services
