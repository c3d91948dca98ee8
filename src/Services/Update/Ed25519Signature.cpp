/*
 * Checks an Ed25519 signature with OpenSSL after decoding the key and the signature from Base64.
 * Each step that fails ends in false, so the caller cannot tell a malformed input from a wrong
 * signature.
 */
#include "Services/Update/Ed25519Signature.h"

#include <openssl/evp.h>

#include <memory>

namespace Pelmo::Services {

namespace {

// Surrounding white space, such as a final line break, is accepted. An empty result means failure,
// which is unambiguous because the expected sizes are not zero.
QByteArray decodeBase64(const QByteArray& text, qsizetype expectedSize) {
    const auto result = QByteArray::fromBase64Encoding(
        text.trimmed(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.size() != expectedSize)
        return {};
    return result.decoded;
}

} // namespace

bool Ed25519Signature::verify(const QByteArray& message, const QByteArray& signatureBase64,
                              const QByteArray& publicKeyBase64) {
    const QByteArray key = decodeBase64(publicKeyBase64, 32);
    const QByteArray signature = decodeBase64(signatureBase64, 64);
    if (key.isEmpty() || signature.isEmpty())
        return false;

    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(key.constData()),
                                    std::size_t(key.size())),
        &EVP_PKEY_free);
    if (!publicKey)
        return false;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; OpenSSL requires null here.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1)
        return false;
    // Only 1 means valid. A mismatch gives 0 and other errors may be negative, so the result must
    // not be used as a plain truth value.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            std::size_t(signature.size()),
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            std::size_t(message.size())) == 1;
}

} // namespace Pelmo::Services
