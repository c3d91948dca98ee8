#pragma once

#include <openssl/types.h>

#include <string>
#include <string_view>

namespace Pelmo::Sandbox {

// The Linux folder of the update feed on the file host (the README's "Updates").
inline constexpr std::string_view kUpdateFeedFolder = "/client/app/pelmo/linux";

// An Ed25519 key made for one run: the client trusts the feed through its public half in the
// written configuration, and the private half never leaves the process.
class FeedSigningKey {
public:
    FeedSigningKey(); // throws std::runtime_error when no key can be made
    ~FeedSigningKey();
    FeedSigningKey(const FeedSigningKey&) = delete;
    FeedSigningKey& operator=(const FeedSigningKey&) = delete;

    // Base64 of the raw 32-byte public key, as `updatePublicKey` holds it.
    std::string publicKeyBase64() const;
    // Base64 of the signature of exactly these bytes.
    std::string signBase64(std::string_view message) const;

private:
    EVP_PKEY* key_ = nullptr;
};

// The three files of the feed folder.
struct UpdateFeed {
    std::string manifest;    // manifest.json
    std::string signature;   // manifest.json.sig
    std::string archiveName; // the file the manifest names
    std::string archive;
};

// A feed whose newest release is `version`, the one the client runs: its check answers that
// it is the newest. As nothing downloads a release that is not newer, an empty zip archive
// stands in for the release the manifest describes.
UpdateFeed makeUpdateFeed(const FeedSigningKey& key, const std::string& version);

} // namespace Pelmo::Sandbox
