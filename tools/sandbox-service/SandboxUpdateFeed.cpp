/*
 * Makes a signed update feed in memory with OpenSSL. makeUpdateFeed() builds an archive, describes
 * it in a JSON manifest with size and SHA-256, and has a FeedSigningKey sign the manifest's bytes.
 * The archive is thus covered through its hash, not by a signature of its own. Signature and
 * public key leave as base64, and failing key or digest calls throw std::runtime_error.
 */
#include "SandboxUpdateFeed.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace Pelmo::Sandbox {

namespace {

std::string base64(const unsigned char* bytes, std::size_t size) {
    // Each started group of 3 bytes takes 4 characters: 32 bytes give 44, 64 give 88.
    // EVP_EncodeBlock also writes a closing NUL, which falls on the string's own terminator and is
    // not in the returned length.
    std::string text(4 * ((size + 2) / 3), '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(size));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

std::string hexSha256(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        // High half first, so the byte 0xaf becomes "af"; the 32 bytes of a SHA-256 give 64
        // digits.
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 0x0f];
    }
    return hex;
}

// A zip archive without entries: only its end-of-central-directory record.
std::string emptyZip() {
    std::string record = "PK\x05\x06";
    // The record is 22 bytes long, 4 of signature and 18 of fields. Zero in all of them means no
    // entries, no directory and no comment.
    record.append(18, '\0');
    return record;
}

} // namespace

FeedSigningKey::FeedSigningKey() {
    const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &key_) != 1)
        throw std::runtime_error("cannot make an Ed25519 key");
}

FeedSigningKey::~FeedSigningKey() {
    EVP_PKEY_free(key_);
}

std::string FeedSigningKey::publicKeyBase64() const {
    std::array<unsigned char, 32> raw{};
    // Goes in as the room in the buffer and comes back as the number of bytes written.
    std::size_t size = raw.size();
    if (EVP_PKEY_get_raw_public_key(key_, raw.data(), &size) != 1)
        throw std::runtime_error("cannot read the Ed25519 public key");
    return base64(raw.data(), size);
}

std::string FeedSigningKey::signBase64(std::string_view message) const {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::array<unsigned char, 64> signature{};
    std::size_t size = signature.size();
    // Ed25519 hashes internally, so the digest argument must stay null, and it signs the message
    // in one call instead of by updates.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        throw std::runtime_error("cannot sign with the Ed25519 key");
    return base64(signature.data(), size);
}

UpdateFeed makeUpdateFeed(const FeedSigningKey& key, const std::string& version) {
    UpdateFeed feed;
    feed.archiveName = "pelmo-" + version + "-linux-x86_64.zip";
    // Comes before the manifest, which needs the archive's final size and hash.
    feed.archive = emptyZip();
    const nlohmann::ordered_json manifest = {{"format", 1},
                                             {"version", version},
                                             {"notes", "the release this run started"},
                                             {"file", feed.archiveName},
                                             {"size", feed.archive.size()},
                                             {"sha256", hexSha256(feed.archive)}};
    feed.manifest = manifest.dump();
    // Signs the very string that is served. Dumping the manifest again or reformatting it could
    // change bytes and break the signature.
    feed.signature = key.signBase64(feed.manifest);
    return feed;
}

} // namespace Pelmo::Sandbox
