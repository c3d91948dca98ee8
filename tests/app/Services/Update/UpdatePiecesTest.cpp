/*
 * Tests the building blocks of an update one at a time: version numbers, the manifest, the
 * signature, unpacking, and work on another thread. Most tests start from a valid sample and vary
 * it in one place, so a refusal can be traced to that change. Refusals take different forms:
 * version parsing gives an empty optional, signature checking gives false, and the manifest and
 * archive code throws std::runtime_error. The archive tests also look at the disk afterwards,
 * because a refusal must not leave files outside the target folder.
 */
#include "app/Services/Update/UpdateTestSupport.h"

#include "Services/BackgroundWork.h"
#include "Services/Update/Ed25519Signature.h"
#include "Services/Update/UpdateArchive.h"
#include "Services/Update/UpdateManifest.h"
#include "Services/Update/UpdateVersion.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

using Pelmo::Services::Ed25519Signature;
using Pelmo::Services::UpdateArchive;
using Pelmo::Services::UpdateManifest;
using Pelmo::Services::UpdateVersion;

namespace {

TEST(UpdateVersion, ParsesDottedNumbersAndComparesThemNumerically) {
    // The list covers empty parts, a fifth part, signs, letters and a leading space. The ten-digit
    // number is refused although it would fit a 32-bit int, so the limit on a part is tighter than
    // that.
    for (const char* bad :
         {"", "1.", ".1", "1..2", "1.2.3.4.5", "v1", "1.-2", "+1", "1.2a", "1234567890", " 1"})
        EXPECT_FALSE(UpdateVersion::parse(QString::fromUtf8(bad))) << bad;
    // The optional is dereferenced without a check, so this helper may only be given text that
    // parses.
    const auto v = [](const char* text) { return *UpdateVersion::parse(QString::fromUtf8(text)); };
    // Parts are compared as numbers: 10 is above 9, while as text 1.10 would sort before 1.9.
    EXPECT_LT(v("1.9"), v("1.10"));
    EXPECT_LT(v("1.0.0"), v("1.0.0.1"));
    EXPECT_EQ(v("1.4"), v("1.4.0"));
    EXPECT_GT(v("2"), v("1.999.999"));
}

TEST(UpdateManifest, AcceptsAWellFormedManifestAndRefusesEverythingElse) {
    // Sixty-four hex digits make the 32 bytes of a SHA-256 value; each pair aa becomes the byte
    // 0xaa checked below.
    const QString hash(64, QLatin1Char('a'));
    // Wraps the given members in an object with format 1. A case that needs another format has to
    // write out its own object.
    const auto manifest = [&](const QString& members) {
        return QStringLiteral(R"({"format":1,%1})").arg(members).toUtf8();
    };
    const auto parsed = UpdateManifest::parse(manifest(
        QStringLiteral(R"("version":"1.4.0","notes":"n","file":"p.zip","size":12,"sha256":"%1")").arg(hash)));
    EXPECT_EQ(parsed.version.toString(), QStringLiteral("1.4.0"));
    EXPECT_EQ(parsed.file, QStringLiteral("p.zip"));
    EXPECT_EQ(parsed.size, 12);
    EXPECT_EQ(parsed.sha256, QByteArray(32, char(0xaa)));

    // A valid size and hash shared by the cases below, so that only the version, file name or
    // format is wrong in those that use it.
    const QString tail = QStringLiteral(R"("size":12,"sha256":"%1")").arg(hash);
    // File names may not hold a separator or start with a dot; the doubled backslash is JSON's
    // escape for a single one. The size must be a number, above zero and below a ceiling that
    // 99999999999 passes. A hash of 63 digits is too short, while 63 digits and a g have the right
    // length but are not hex.
    for (const QByteArray& bad :
         {QByteArray("not json"), QByteArray("[]"),
          QStringLiteral(R"({"format":2,"version":"1.4","file":"p.zip",%1})").arg(tail).toUtf8(),
          manifest(QStringLiteral(R"("version":"1.x","file":"p.zip",%1)").arg(tail)),
          manifest(QStringLiteral(R"("version":"1.4","file":"../p.zip",%1)").arg(tail)),
          manifest(QStringLiteral(R"("version":"1.4","file":"a/p.zip",%1)").arg(tail)),
          manifest(QStringLiteral(R"("version":"1.4","file":"a\\p.zip",%1)").arg(tail)),
          manifest(QStringLiteral(R"("version":"1.4","file":".hidden",%1)").arg(tail)),
          manifest(QStringLiteral(R"("version":"1.4","file":"p.zip","size":0,"sha256":"%1")").arg(hash)),
          manifest(QStringLiteral(R"("version":"1.4","file":"p.zip","size":"12","sha256":"%1")").arg(hash)),
          manifest(
              QStringLiteral(R"("version":"1.4","file":"p.zip","size":99999999999,"sha256":"%1")").arg(hash)),
          manifest(
              QStringLiteral(R"("version":"1.4","file":"p.zip","size":12,"sha256":"%1")").arg(hash.left(63))),
          manifest(QStringLiteral(R"("version":"1.4","file":"p.zip","size":12,"sha256":"%1g")")
                       .arg(hash.left(63))),
          manifest(QStringLiteral(R"("version":1.4,"file":"p.zip",%1)").arg(tail)),
          QByteArray(UpdateManifest::kMaxBytes + 1, ' ')}) {
        // The message is cut to 120 bytes because the last case is a whole oversized manifest of
        // blanks.
        EXPECT_THROW(UpdateManifest::parse(bad), std::runtime_error) << bad.left(120).toStdString();
    }
}

TEST(Ed25519Signature, AcceptsOnlyTheKeysOwnSignatureOfTheExactBytes) {
    UpdateSigningKey key;
    UpdateSigningKey other;
    const QByteArray message = R"({"format":1})";
    const QByteArray signature = key.signBase64(message);
    EXPECT_TRUE(Ed25519Signature::verify(message, signature, key.publicKeyBase64()));
    // A line end after the signature is accepted, so a signature file may end in a newline. In the
    // message itself one added space is enough to fail.
    EXPECT_TRUE(Ed25519Signature::verify(message, signature + "\n", key.publicKeyBase64()));
    EXPECT_FALSE(Ed25519Signature::verify(message + " ", signature, key.publicKeyBase64()));
    EXPECT_FALSE(Ed25519Signature::verify(message, signature, other.publicKeyBase64()));
    // This signature is genuine, but only for the other key.
    EXPECT_FALSE(Ed25519Signature::verify(message, other.signBase64(message), key.publicKeyBase64()));
    EXPECT_FALSE(Ed25519Signature::verify(message, "not base64!", key.publicKeyBase64()));
    // Twenty base64 characters hold 15 bytes, far short of the 64 bytes of an Ed25519 signature.
    // It has to be refused by length and not read past its end.
    EXPECT_FALSE(Ed25519Signature::verify(message, signature.left(20), key.publicKeyBase64()));
    EXPECT_FALSE(Ed25519Signature::verify(message, signature, QByteArray()));
    // Read as base64, 32 characters hold 24 bytes, while an Ed25519 public key has 32.
    EXPECT_FALSE(Ed25519Signature::verify(message, signature, QByteArray(32, 'A')));
}

TEST(UpdateArchive, UnpacksFilesFoldersAndTheExecutableBit) {
    QTemporaryDir folder;
    const QString zip =
        PlatformTestEnvironment::write(folder.filePath(QStringLiteral("a.zip")), FeedRelease::goodArchive());
    const QString target = folder.filePath(QStringLiteral("out"));
    // The target folder does not exist yet; extract creates it, and the lib folder inside it.
    UpdateArchive::extract(zip, target);
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/pelmo")).isExecutable());
    // Together with the line above this shows that the bit is taken from the entry and not given
    // to each file.
    EXPECT_FALSE(QFileInfo(target + QStringLiteral("/lib/data.txt")).isExecutable());
    QFile data(target + QStringLiteral("/lib/data.txt"));
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    EXPECT_EQ(data.readAll(), QByteArray("data"));
}

TEST(UpdateArchive, RefusesEntriesThatLeaveTheFolderOrAreNotPlainFiles) {
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
    };
    // Zip has no entries for devices or hard links, so only names and links are tried here.
    const std::vector<Case> cases = {
        {"dot-dot", {{"pelmo", "x", AE_IFREG, 0755}, {"../evil", "x"}}},
        {"nested dot-dot", {{"lib/../../evil", "x"}}},
        {"absolute", {{"/tmp/pelmo-evil-absolute", "x"}}},
        {"symbolic link", {{"link", {}, AE_IFLNK, 0777, "/etc/passwd"}}},
        {"link then file through it", {{"lib", {}, AE_IFLNK, 0777, "/tmp"}, {"lib/evil", "x"}}},
        {"backslash", {{"a\\..\\..\\evil", "x"}}},
    };
    // The last archive case relies on backslashes being treated as a danger even though Linux
    // allows them in file names. The case before it first plants a link called lib and then writes
    // through it.
    for (const Case& c : cases) {
        QTemporaryDir folder;
        const QString zip =
            PlatformTestEnvironment::write(folder.filePath(QStringLiteral("a.zip")), makeZip(c.entries));
        // The target lies two levels down, so an entry that climbs out still lands inside the
        // temporary folder, where it can be found: root/out/../evil is root/evil, and one more
        // step up gives evil.
        const QString target = folder.filePath(QStringLiteral("root/out"));
        EXPECT_THROW(UpdateArchive::extract(zip, target), std::runtime_error) << c.name;
        EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("root/evil")))) << c.name;
        EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("evil")))) << c.name;
    }
    // The absolute name and the link to /tmp would write outside the temporary folder, so those
    // places are checked by their full paths.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/pelmo-evil-absolute")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/evil")));
}

// Refused from the headers alone: nothing of the archive reaches the disk.
TEST(UpdateArchive, RefusesTooManyEntriesOrDeclaredBytesBeforeWritingAny) {
    using Pelmo::Services::UpdateArchiveLimits;
    // With 1000 bytes per entry, two entries fill the 2000-byte limit exactly, and the added !
    // makes 2001.
    const QByteArray kilobyte(1000, 'k');
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        // The first figure limits the unpacked bytes, the second the number of entries.
        UpdateArchiveLimits limits;
        bool refused;
    };
    // Folders count as entries: a, d/ and d/b make three and pass a limit of 3, and c is the
    // fourth. The last case uses the default limits, so its name is what gets it refused.
    const std::vector<Case> cases = {
        {"bytes at the limit", {{"a", kilobyte}, {"b", kilobyte}}, {2000, 10}, false},
        {"one byte over", {{"a", kilobyte}, {"b", kilobyte + "!"}}, {2000, 10}, true},
        {"entries at the limit", {{"a", "1"}, {"d/", {}, AE_IFDIR, 0755}, {"d/b", "2"}}, {2000, 3}, false},
        {"one entry over",
         {{"a", "1"}, {"d/", {}, AE_IFDIR, 0755}, {"d/b", "2"}, {"c", "3"}},
         {2000, 3},
         true},
        {"a bad name after good entries", {{"a", kilobyte}, {"b", "x"}, {"../evil", "x"}}, {}, true},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        const QString zip =
            PlatformTestEnvironment::write(folder.filePath(QStringLiteral("a.zip")), makeZip(c.entries));
        const QString target = folder.filePath(QStringLiteral("out"));
        // The accepted cases show that both limits are inclusive; a check that was off by one
        // would refuse them.
        if (!c.refused) {
            EXPECT_NO_THROW(UpdateArchive::extract(zip, target, c.limits)) << c.name;
            EXPECT_TRUE(QFileInfo(target + QStringLiteral("/a")).isFile()) << c.name;
            continue;
        }
        EXPECT_THROW(UpdateArchive::extract(zip, target, c.limits), std::runtime_error) << c.name;
        // Entry a is good and comes first, so checking and writing in a single pass would have
        // left it on disk before the bad entry was met.
        EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/a")))
            << c.name << ": written before refusing";
    }
}

// An archive whose headers declare less than it holds is still stopped at the limit, before
// the block that would pass it is written.
TEST(UpdateArchive, StopsAtTheByteLimitWhenTheDeclaredSizesLie) {
    QTemporaryDir folder;
    // One mebibyte of data is declared as 10 bytes. The check of the headers lets it pass, so the
    // bytes have to be counted again while they are written, up to 65536.
    const QByteArray honest = makeZip({{"big", QByteArray(1024 * 1024, 'x')}});
    const QString zip = PlatformTestEnvironment::write(folder.filePath(QStringLiteral("a.zip")),
                                                       declaringUnpackedSize(honest, 10));
    const QString target = folder.filePath(QStringLiteral("out"));
    const qint64 limit = 64 * 1024;
    // The exception is caught by hand because its text matters: it has to be the byte limit that
    // stopped the archive and not some other fault.
    try {
        UpdateArchive::extract(zip, target, {limit, 10});
        ADD_FAILURE() << "a lying archive was unpacked";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("more than the limit"), std::string::npos) << e.what();
    }
    EXPECT_LE(QFileInfo(target + QStringLiteral("/big")).size(), limit);
}

TEST(UpdateArchive, ReportsItsProgressUpToTheWhole) {
    QTemporaryDir folder;
    // Two equal entries tell progress over the whole archive from progress per entry: the latter
    // would drop back at the second entry and fail the order check below.
    const QString zip =
        PlatformTestEnvironment::write(folder.filePath(QStringLiteral("a.zip")),
                                       makeZip({{"pelmo", QByteArray(600 * 1024, 'p'), AE_IFREG, 0755},
                                                {"b", QByteArray(600 * 1024, 'b')}}));
    std::vector<int> figures;
    UpdateArchive::extract(zip, folder.filePath(QStringLiteral("out")), {},
                           [&figures](int percent) { figures.push_back(percent); });
    // front() and back() are undefined on an empty vector, so the test has to stop here if too few
    // figures came.
    ASSERT_GE(figures.size(), 3u);
    EXPECT_EQ(figures.front(), 0);
    EXPECT_EQ(figures.back(), 100);
    EXPECT_TRUE(std::is_sorted(figures.begin(), figures.end()));
}

// QCoro::waitFor never returns from a task that throws, so the error is caught in a task.
QCoro::Task<std::string> errorOf(QCoro::Task<int> task) {
    try {
        co_await std::move(task);
    } catch (const std::runtime_error& e) {
        co_return std::string(e.what());
    }
    // On success this differs from the expected message, so an error that got lost fails the
    // comparison.
    co_return std::string("no error");
}

TEST(BackgroundWork, RunsOffTheAwaitingThreadAndCarriesTheResultOrTheError) {
    QThread* const awaiting = QThread::currentThread();
    auto onPool = Pelmo::Services::runInBackground([] { return QThread::currentThread(); });
    // waitFor keeps this thread's event loop running until the task is done. The returned pointer
    // is only compared and not followed, so the worker may have ended by then.
    QThread* const worker = QCoro::waitFor(std::move(onPool));
    EXPECT_NE(worker, awaiting);

    // The return type is spelled out because a lambda that only throws would be deduced as void,
    // and errorOf takes a task of int.
    auto failing =
        Pelmo::Services::runInBackground([]() -> int { throw std::runtime_error("broken archive"); });
    EXPECT_EQ(QCoro::waitFor(errorOf(std::move(failing))), "broken archive");

    // Figures reach the awaiting thread, in order, while it runs its event loop.
    QObject receiver;
    std::vector<int> figures;
    // The receiver was created on the awaiting thread, and its thread is where the figures are
    // delivered. The callback can therefore fill the vector without a lock.
    const auto report = Pelmo::Services::progressTo(&receiver, [&figures, awaiting](int percent) {
        EXPECT_EQ(QThread::currentThread(), awaiting);
        figures.push_back(percent);
    });
    auto reporting = Pelmo::Services::runInBackground([report] {
        for (int percent : {0, 50, 100})
            report(percent);
    });
    QCoro::waitFor(std::move(reporting));
    // Figures may still be queued when the task ends, so the queue is emptied before they are
    // compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(figures, (std::vector<int>{0, 50, 100}));
}

TEST(UpdateArchive, RefusesWhatIsNotAZip) {
    QTemporaryDir folder;
    // The file starts with the signature of a zip entry, so looking at the first bytes would not
    // be enough to refuse it.
    const QString path =
        PlatformTestEnvironment::write(folder.filePath(QStringLiteral("a.zip")), "PK\x03\x04 broken");
    EXPECT_THROW(UpdateArchive::extract(path, folder.filePath(QStringLiteral("out"))), std::runtime_error);
    EXPECT_THROW(UpdateArchive::extract(folder.filePath(QStringLiteral("missing.zip")),
                                        folder.filePath(QStringLiteral("o2"))),
                 std::runtime_error);
}

} // namespace
