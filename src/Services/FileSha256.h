#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace Pelmo::Services {

struct FileSha256 {
    // The raw 32-byte SHA-256 of a file's content; none when it cannot be read.
    static std::optional<QByteArray> of(const QString& path);
};

} // namespace Pelmo::Services
