#pragma once

#include <QByteArray>

namespace Pelmo::Platform {

// Random bytes straight from the operating system's source (getentropy: the kernel's CSPRNG
// on Linux and macOS), for keys, IVs and one-time values a peer must not guess.
struct SystemRandom {
    // Throws std::system_error when the operating system gives none.
    static QByteArray bytes(qsizetype count);
};

} // namespace Pelmo::Platform
