/*
 * Builds the pipe's full path from a folder, a slash and the fixed name; current() supplies the
 * per-user folder.
 */
#include "Platform/SingleInstance/InstancePipePath.h"

#include "Platform/SingleInstance/SingleInstanceDirectory.h"

namespace Pelmo::Platform {

QString InstancePipePath::in(const QString& directory) {
    return directory + QLatin1Char('/') + QLatin1String(kName);
}

QString InstancePipePath::current() {
    return in(SingleInstanceDirectory::path());
}

} // namespace Pelmo::Platform
