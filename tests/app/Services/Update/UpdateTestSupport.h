/*
 * Builds what the updater tests need around a real update: a signed release, a loopback HTTP feed
 * offering it, and an installed copy in a temporary folder. The usual path is makeZip() to
 * FeedRelease::make(), which describes and signs the archive, then serve(), which puts the three
 * files on a FeedServer. UpdateScenario ties server, key and installation together and hands out
 * settings or a settings-page check that point at them. A release passes as genuine when it is
 * signed with the scenario's own key, since that key's public half goes into the settings.
 * Restarting and exiting are replaced by recorders, so the test process survives an update.
 */
#pragma once

#include "app/Platform/PlatformTestEnvironment.h"

#include "Platform/InstallLayout.h"
#include "Services/Update/PendingUpdate.h"
#include "Services/Update/UpdateRestarter.h"
#include "Services/Update/UpdateVersion.h"
#include "Services/Update/UpdaterStartupLinux.h"
#include "Services/Update/WebFeedUpdateManager.h"
#include "ViewModels/SettingsViewViewModel.h"

#include <gtest/gtest.h>

#include <QCoroTask>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

// An Ed25519 key pair made for one test; the public half as the installation carries it.
class UpdateSigningKey {
public:
    // Each OpenSSL call here reports success as 1, and the key pair lands in key_, which this
    // object then owns.
    UpdateSigningKey() {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        if (!context || EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_keygen(context, &key_) != 1)
            throw std::runtime_error("key generation failed");
        EVP_PKEY_CTX_free(context);
    }
    ~UpdateSigningKey() { EVP_PKEY_free(key_); }
    // The destructor frees key_, so a copy would free the same key twice.
    UpdateSigningKey(const UpdateSigningKey&) = delete;
    UpdateSigningKey& operator=(const UpdateSigningKey&) = delete;

    // Exports the raw 32-byte public key, not a PEM or DER wrapping; as Base64 that is 44
    // characters.
    QByteArray publicKeyBase64() const {
        unsigned char raw[32];
        size_t size = sizeof raw;
        EVP_PKEY_get_raw_public_key(key_, raw, &size);
        return QByteArray(reinterpret_cast<const char*>(raw), qsizetype(size)).toBase64();
    }
    // Returns the Base64 text of the 64-byte signature, 88 characters, which is the form serve()
    // publishes as the .sig file.
    QByteArray signBase64(const QByteArray& message) const {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        unsigned char signature[64];
        size_t size = sizeof signature;
        // Ed25519 does its own hashing, so the digest argument stays null and the whole message is
        // signed in one EVP_DigestSign call instead of being fed in pieces.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_);
        EVP_DigestSign(context, signature, &size, reinterpret_cast<const unsigned char*>(message.constData()),
                       size_t(message.size()));
        EVP_MD_CTX_free(context);
        return QByteArray(reinterpret_cast<const char*>(signature), qsizetype(size)).toBase64();
    }

private:
    EVP_PKEY* key_ = nullptr;
};

// One entry of a test archive.
struct ZipEntry {
    std::string name;
    QByteArray content;
    // One of libarchive's AE_IF constants. makeZip() writes content for AE_IFREG and uses
    // linkTarget for AE_IFLNK; a folder has neither.
    mode_t type = AE_IFREG;
    int permissions = 0644;
    std::string linkTarget; // for symbolic links
};

// A zip archive (deflate) with exactly these entries, written with libarchive.
inline QByteArray makeZip(const std::vector<ZipEntry>& entries) {
    // libarchive writes to a real file here; the folder and the archive in it are deleted when the
    // function returns, after the bytes have been read back.
    QTemporaryDir folder;
    const QByteArray path = QFile::encodeName(folder.filePath(QStringLiteral("a.zip")));
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_zip_set_compression_deflate(writer);
    archive_write_open_filename(writer, path.constData());
    for (const ZipEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.type);
        if (e.type == AE_IFLNK)
            archive_entry_set_symlink(entry, e.linkTarget.c_str());
        archive_entry_set_perm(entry, mode_t(e.permissions));
        // The size goes into the entry before its header is written. Folders and links declare 0
        // because no data follows them.
        archive_entry_set_size(entry, e.type == AE_IFREG ? la_int64_t(e.content.size()) : 0);
        archive_write_header(writer, entry);
        if (e.type == AE_IFREG)
            archive_write_data(writer, e.content.constData(), size_t(e.content.size()));
        archive_entry_free(entry);
    }
    // Closing writes the zip's central directory, so the file may be read back only after this.
    archive_write_close(writer);
    archive_write_free(writer);
    QFile file(QFile::decodeName(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The same archive with every size field of its headers (local, data descriptor, central
// directory) declaring `size` unpacked bytes: an archive whose declarations lie.
inline QByteArray declaringUnpackedSize(QByteArray zip, quint32 size) {
    // Overwrites four bytes in little-endian order, as zip stores its numbers: a size of
    // 0x01020304 becomes 04 03 02 01.
    const auto put = [&zip, size](qsizetype at) {
        for (int i = 0; i < 4; ++i)
            zip[at + i] = char((size >> (8 * i)) & 0xff);
    };
    // Each record's signature with the distance from it to the unpacked size. In the data
    // descriptor, for instance, signature, CRC and packed size take 4 bytes each, so the unpacked
    // size starts at 12.
    const std::pair<QByteArray, qsizetype> fields[] = {
        {QByteArray("PK\x03\x04"), 22}, {QByteArray("PK\x07\x08"), 12}, {QByteArray("PK\x01\x02"), 24}};
    for (const auto& [signature, offset] : fields) {
        for (qsizetype at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 4))
            put(at + offset);
    }
    // The array was passed by value, so the caller's archive keeps its true sizes; packed data and
    // checksums are the same in both.
    return zip;
}

// Static files over HTTP on 127.0.0.1 and a free port, served from a background thread.
class FeedServer {
public:
    FeedServer() {
        // One request per connection: a client's idle keep-alive connection would hold stop()
        // for the server's keep-alive time-out.
        server_.set_keep_alive_max_count(1);
        // Runs on the server's threads while the test may call put() or redirect(), hence the lock
        // for the whole answer. Each GET is counted before the lookup, so redirects and 404s are
        // part of requests() too.
        server_.Get(R"(/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            ++requests_;
            // Redirects are looked up first: a path that has both a redirect and a file answers
            // 302.
            if (const auto moved = redirects_.find(request.path); moved != redirects_.end()) {
                response.set_redirect(moved->second, 302);
                return;
            }
            const auto it = files_.find(request.path);
            if (it == files_.end()) {
                response.status = 404;
                return;
            }
            response.set_content(it->second, "application/octet-stream");
        });
        // Binding happens before the thread starts, so the port is known when the constructor
        // returns and address() can read it without the lock.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop() before the loop runs would be lost and leave the thread listening forever.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The wait is bounded, so a server that never comes up costs five seconds instead of
        // hanging the test run.
        while (!server_.is_running() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FeedServer() {
        // stop() makes the listening loop return; joining first would wait forever, and destroying
        // a thread that was not joined ends the process.
        server_.stop();
        thread_.join();
    }
    FeedServer(const FeedServer&) = delete;
    FeedServer& operator=(const FeedServer&) = delete;

    // The path is compared with the request's own, so it needs its leading slash. Putting the same
    // path again replaces the file, even while the server is running.
    void put(const std::string& path, const QByteArray& bytes) {
        std::lock_guard lock(mutex_);
        files_[path] = bytes.toStdString();
    }
    // Answers `path` with a redirect to `location`.
    void redirect(const std::string& path, const std::string& location) {
        std::lock_guard lock(mutex_);
        redirects_[path] = location;
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    int requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    httplib::Server server_;
    // Started in the constructor's body, when the mutex and maps below are already initialized.
    std::thread thread_;
    int port_ = 0;
    // Guards the two maps and the counter; mutable so that the const requests() can lock it.
    mutable std::mutex mutex_;
    std::map<std::string, std::string> files_;
    std::map<std::string, std::string> redirects_;
    int requests_ = 0;
};

// An installed copy in a temporary folder: <root>/versions/<version>/pelmo, the marker and
// the active link.
class InstallRoot {
public:
    // The marker file is empty. The active link is relative, "versions/1.0.0" by default, so it
    // resolves from the root that holds it.
    explicit InstallRoot(const QString& version = QStringLiteral("1.0.0")) {
        QDir().mkpath(root() + QStringLiteral("/versions/") + version);
        PlatformTestEnvironment::write(root() + QStringLiteral("/.pelmo-install"), "");
        PlatformTestEnvironment::write(executable(version), "#!/bin/sh\n");
        QFile::setPermissions(executable(version), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ::symlink(QFile::encodeName(QStringLiteral("versions/") + version).constData(),
                  QFile::encodeName(root() + QStringLiteral("/active")).constData());
    }

    QString root() const { return folder_.path(); }
    QString executable(const QString& version) const {
        return root() + QStringLiteral("/versions/") + version + QStringLiteral("/pelmo");
    }
    // Qt resolves the relative link to an absolute path; the result is empty when there is no such
    // link.
    QString activeTarget() const { return QFile::symLinkTarget(root() + QStringLiteral("/active")); }
    // The last part of the target is the version: <root>/versions/1.0.0 gives "1.0.0".
    QString activeVersion() const { return QFileInfo(activeTarget()).fileName(); }
    // Lists plain files, without subfolders or hidden ones. A missing updates folder gives an
    // empty list, the same as an empty one.
    QStringList updatesFiles() const {
        return QDir(root() + QStringLiteral("/updates")).entryList(QDir::Files);
    }

private:
    // Removes the whole installation when the object is destroyed.
    QTemporaryDir folder_;
};

// A release as the feed offers it: the archive, its manifest and the manifest's signature.
struct FeedRelease {
    QByteArray archive;
    QByteArray manifest;
    QByteArray signature;

    // The size and SHA-256 come from the archive given here, so replacing `archive` afterwards
    // yields a release whose manifest no longer fits it.
    static FeedRelease make(const UpdateSigningKey& key, const QString& version, const QByteArray& archive,
                            const QString& file = QStringLiteral("pelmo-linux.zip")) {
        FeedRelease release;
        release.archive = archive;
        // The two-argument arg() fills %1 and %2 together; each later arg() takes the lowest
        // number left, so the size goes to %3 and the hash to %4. Reordering the calls would swap
        // the fields.
        release.manifest =
            QStringLiteral(
                R"({"format":1,"version":"%1","notes":"修复若干问题","file":"%2","size":%3,"sha256":"%4"})")
                .arg(version, file)
                .arg(archive.size())
                .arg(QString::fromLatin1(
                    QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex()))
                .toUtf8();
        // Signs the exact UTF-8 bytes that are served, so the manifest must be complete by now; a
        // single byte changed later breaks the signature.
        release.signature = key.signBase64(release.manifest);
        return release;
    }

    // The marker becomes a comment line in the program, so two builds with different markers
    // differ in content and hash, and a test can tell which one was installed.
    static QByteArray goodArchive(const QByteArray& marker = "new build") {
        return makeZip({{"pelmo", "#!/bin/sh\n# " + marker + "\n", AE_IFREG, 0755},
                        {"lib/", {}, AE_IFDIR, 0755},
                        {"lib/data.txt", "data", AE_IFREG, 0644}});
    }

    // `file` is not read from the manifest: a release made with another file name needs that name
    // passed here as well. The default folder is the one UpdateScenario::settings() uses as its
    // feed.
    void serve(FeedServer& server, const std::string& folder = "/client/app/pelmo/linux",
               const std::string& file = "pelmo-linux.zip") const {
        server.put(folder + "/manifest.json", manifest);
        server.put(folder + "/manifest.json.sig", signature);
        server.put(folder + "/" + file, archive);
    }
};

// Stands in for starting the new copy: it notes the program and arguments, runs the optional hook
// and reports the result the test chose through `succeeds`.
class RecordingRestarter final : public Pelmo::Services::UpdateRestarter {
public:
    struct Call {
        QString program;
        QStringList arguments;
    };

    bool restart(const QString& program, const QStringList& arguments) override {
        // Recorded before the hook runs, so the hook already sees this call in `calls`.
        calls.push_back({program, arguments});
        if (whileRestarting)
            whileRestarting();
        return succeeds;
    }

    std::vector<Call> calls;
    bool succeeds = true;
    std::function<void()> whileRestarting; // looks at the folders while the new copy "starts"
};

inline const QStringList kArguments{QStringLiteral("pelmo://login?code=1")};

// One installed copy at 1.0.0, a loopback feed and a signing key.
struct UpdateScenario {
    // Describes a running 1.0.0 that was started from `executable`; passing a path other than
    // installedExecutable() lets a test pretend the program runs from elsewhere.
    Pelmo::Services::WebFeedUpdateManager::Settings settings(const QString& executable) const {
        Pelmo::Services::WebFeedUpdateManager::Settings s;
        s.feed = QUrl(server.address() + QStringLiteral("/client/app/pelmo/linux"));
        s.publicKey = key.publicKeyBase64();
        s.executablePath = executable;
        s.runningVersion = *Pelmo::Services::UpdateVersion::parse(QStringLiteral("1.0.0"));
        s.arguments = kArguments;
        // A restarter set by the test takes precedence over the recording one, whose `calls` then
        // stay empty.
        s.restarter = restarterInUse ? restarterInUse : restarter;
        return s;
    }
    QString installedExecutable() const { return install.executable(QStringLiteral("1.0.0")); }

    // The settings page's check; returns the tip and the exit code it ended the process with.
    std::pair<QString, std::optional<int>> checkFromSettingsPage(const QString& executable) const {
        // Stays empty unless the view model asks to exit, so "did not exit" differs from "exited
        // with 0". Declared before the view model, whose exit callback refers to it.
        std::optional<int> exitCode;
        Pelmo::ViewModels::SettingsViewViewModel::Dependencies dependencies;
        dependencies.updateManager = [this, executable]() -> std::unique_ptr<Pelmo::Services::UpdateManager> {
            return std::make_unique<Pelmo::Services::WebFeedUpdateManager>(settings(executable));
        };
        dependencies.exit = [&exitCode](int code) { exitCode = code; };
        Pelmo::ViewModels::SettingsViewViewModel viewModel(std::move(dependencies));
        // The member outlives this call, so without clearing, the tips of an earlier check would
        // mix with these.
        tips.clear();
        QObject::connect(&viewModel, &Pelmo::ViewModels::SettingsViewViewModel::VersionTipChanged,
                         [this, &viewModel] { tips << viewModel.versionTip(); });
        // Runs the event loop until the check has finished, so tip and exit code are final when
        // they are returned.
        EXPECT_TRUE(QCoro::waitFor(viewModel.checkUpdates()->executeAsync()));
        return {viewModel.versionTip(), exitCode};
    }

    UpdateSigningKey key;
    FeedServer server;
    InstallRoot install;
    std::shared_ptr<RecordingRestarter> restarter = std::make_shared<RecordingRestarter>();
    std::shared_ptr<Pelmo::Services::UpdateRestarter> restarterInUse; // instead of the recording one
    mutable QStringList tips;                                         // every tip of the last check
};

// A release downloaded by an earlier run, waiting in the updates folder.
inline void leavePending(const UpdateScenario& s, const FeedRelease& release) {
    // The archive is stored under a fixed name, so the release should be made with the default
    // file name for its manifest to match.
    const Pelmo::Platform::InstallLayout layout(s.install.root());
    PlatformTestEnvironment::write(layout.updatesDirectory() + QStringLiteral("/pelmo-linux.zip"),
                                   release.archive);
    Pelmo::Services::PendingUpdate::save(layout, release.manifest, release.signature);
}

// The startup object keeps a reference to `exitCode`, which must therefore outlive it. The key
// text is copied into its callback, and restarterInUse has no effect here.
inline Pelmo::Services::UpdaterStartupLinux startupOf(const UpdateScenario& s, std::optional<int>& exitCode) {
    Pelmo::Services::UpdaterStartupLinux::Options options;
    options.executablePath = s.installedExecutable();
    options.runningVersion = Pelmo::Services::UpdateVersion::parse(QStringLiteral("1.0.0"));
    options.publicKey = [key = s.key.publicKeyBase64()] { return key; };
    options.restarter = s.restarter;
    options.exit = [&exitCode](int code) { exitCode = code; };
    return Pelmo::Services::UpdaterStartupLinux(std::move(options));
}
