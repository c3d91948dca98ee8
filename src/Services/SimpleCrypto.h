#pragma once

#include <QByteArray>
#include <QString>

namespace Pelmo::Services {

// Encrypts the saved password: AES-CBC with PKCS#7 padding under a per-user random key kept
// in its own file (Platform::Paths::keyFilePath), stored as Base64 of IV followed by the
// ciphertext. Other installations read the same layout, so it must not change.
// Every failure is an exception whose message carries no key, text or ciphertext.
class SimpleCrypto {
public:
    // The key bytes, loaded or created on first use and kept for the process. The key file's
    // path comes from the environment; should it change (tests do that), the key is loaded
    // again. A failed load is not remembered, so a later call tries again.
    static QByteArray MasterKey();

    static QString Encrypt(const QString& text);
    // Fails on text that is not Base64, fewer than 16 bytes, a wrong key, damaged
    // ciphertext, or plain bytes that are not UTF-8.
    static QString Decrypt(const QString& base64);

    // Reads the key file, whatever its length, or creates it with 32 random bytes from the
    // operating system. The folder is created private (0700) and the file 0600; the file
    // appears complete or not at all and an existing key is never replaced.
    static QByteArray LoadOrCreateKey();

    // The same transformations with the key and vector given: the building blocks of
    // Encrypt and Decrypt. The key must be 16, 24 or 32 bytes (AES-128, -192, -256).
    static QString EncryptWith(const QByteArray& key, const QByteArray& iv, const QString& text);
    static QString DecryptWith(const QByteArray& key, const QString& base64);
};

} // namespace Pelmo::Services
