#pragma once

#include <QString>

namespace Pelmo::Platform {

// The per-user folder that holds the single-instance lock file and the instance pipe.
// Whoever can write it can take the lock or answer the pipe, so it must be ours alone.
struct SingleInstanceDirectory {
    static QString path(); // Paths::runtimeDirectory()

    // Creates `directory` (mode 0700) when missing. Accepts an existing one only when it is a
    // real folder owned by this user; tightens its mode to 0700 when it is looser. On failure
    // returns false and an English reason in `error`.
    static bool ensure(const QString& directory, QString* error);
};

} // namespace Pelmo::Platform
