#pragma once

#include <QByteArray>

namespace Pelmo::Services {

// Ed25519 (RFC 8032) signatures as the update feed uses them: a raw 32-byte public key and
// a raw 64-byte signature, both carried as base64 text.
struct Ed25519Signature {
    // Whether `signatureBase64` is a valid signature of exactly `message` by the key. Any
    // malformed key or signature gives false.
    static bool verify(const QByteArray& message, const QByteArray& signatureBase64,
                       const QByteArray& publicKeyBase64);
};

} // namespace Pelmo::Services
