#pragma once

#include <QString>

namespace Pelmo::Platform {

// Where the instance pipe lives: a local socket named after the pipe, always given as a full
// path inside the per-user runtime folder. A bare name would let the socket library look it
// up in a shared folder, where another user could answer in our place.
struct InstancePipePath {
    static constexpr const char* kName = "TirsaPelmo_Instance_Pipe";

    static QString in(const QString& directory);
    static QString current(); // in SingleInstanceDirectory::path()
};

} // namespace Pelmo::Platform
