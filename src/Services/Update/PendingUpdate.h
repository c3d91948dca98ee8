#pragma once

#include "Platform/InstallLayout.h"
#include "Services/Update/UpdateManifest.h"
#include "Services/Update/UpdateProgress.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace Pelmo::Services {

// A downloaded release waiting in <root>/updates: the archive, and the exact manifest bytes
// and signature it was checked against (pending.json, pending.json.sig). Nothing in it is
// trusted on reading: install() checks it all again.
class PendingUpdate {
public:
    static constexpr const char* kManifestFile = "pending.json";
    static constexpr const char* kSignatureFile = "pending.json.sig";

    // Stores the manifest and signature beside the archive, each written atomically.
    // Throws std::runtime_error.
    static void save(const Platform::InstallLayout& layout, const QByteArray& manifest,
                     const QByteArray& signature);
    // The stored pair, if both files are there (bounded reads).
    static std::optional<PendingUpdate> load(const Platform::InstallLayout& layout);
    // Removes the stored pair and every file of the updates folder.
    static void discard(const Platform::InstallLayout& layout);

    // Verifies the signature with `publicKey`, that the release is newer than `running`, and
    // the archive's size and SHA-256; unpacks it into versions/<version> (through a
    // temporary folder), checks it holds the executable and switches `active` to it, marked
    // unconfirmed (UnconfirmedRelease) until the new copy confirms its start. The previous
    // release stays for rollback. Returns the installed manifest; throws std::runtime_error,
    // leaving `active` as it was. Blocking (seconds for a large archive): `verifying` and
    // `unpacking` hear the progress of the hash and of the unpacking, on this thread.
    UpdateManifest install(const Platform::InstallLayout& layout, const QByteArray& publicKey,
                           const UpdateVersion& running, const UpdateProgressCallback& verifying = {},
                           const UpdateProgressCallback& unpacking = {}) const;

    QByteArray manifest;
    QByteArray signature;
};

} // namespace Pelmo::Services
