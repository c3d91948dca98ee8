#pragma once

#include "Services/Update/UpdateProgress.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace Pelmo::Services {

struct FileSha256 {
    // The raw 32-byte SHA-256 of a file's content; none when it cannot be read. Blocking: a
    // release archive takes seconds, so keep it off the UI thread.
    static std::optional<QByteArray> of(const QString& path, const UpdateProgressCallback& progress = {});
};

} // namespace Pelmo::Services
