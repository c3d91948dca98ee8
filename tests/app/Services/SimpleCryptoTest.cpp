/*
 * Checks password encryption at two levels. The calls that take a key and vector are compared with
 * fixed results, while those that use the stored key run in a temporary home, so that creating,
 * reusing and failing to write the key file can be seen on disk. The encrypted text is Base64 of a
 * 16-byte vector followed by the ciphertext, and several tests take it apart on that basis.
 */
#include "app/Services/ConfigStoreTestHome.h"

#include "Services/SimpleCrypto.h"

#include <gtest/gtest.h>

#include <QDir>

#include <stdexcept>
#include <vector>

using Pelmo::Services::SimpleCrypto;

namespace {

// Gives the bytes 0, 1, 2 and so on: a fixed pattern in which a shifted or shortened key would
// show.
QByteArray countingBytes(int count) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(static_cast<char>(i));
    return bytes;
}

const QByteArray kKey = countingBytes(32);
const QByteArray kIv = countingBytes(16);

} // namespace

TEST(SimpleCrypto, KnownAnswersWithFixedKeyAndVector) {
    struct Vector {
        QString text;
        const char* base64;
    };
    // All three texts fit in one 16-byte block, and all use kIv, so the results begin alike and
    // differ after the vector.
    const std::vector<Vector> vectors = {
        {QString(), "AAECAwQFBgcICQoLDA0OD+nD74qyNFPm8HSc1jbnqI4="},
        {QStringLiteral("abc"), "AAECAwQFBgcICQoLDA0OD+mLUNr/7gyOUnu6eFnoNxM="},
        {QStringLiteral("密码123"), "AAECAwQFBgcICQoLDA0OD0KSkl/lF9prGgwOuKnGaI0="},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.base64);
        // Both directions are compared with the stored text. A round trip alone would still pass
        // if encryption and decryption changed together, and saved passwords would then be
        // unreadable.
        EXPECT_EQ(SimpleCrypto::EncryptWith(kKey, kIv, v.text), QLatin1String(v.base64));
        EXPECT_EQ(SimpleCrypto::DecryptWith(kKey, QLatin1String(v.base64)), v.text);
    }
    // The empty text: vector plus one padding block.
    EXPECT_EQ(SimpleCrypto::EncryptWith(kKey, kIv, QString()).size(), 44);
}

TEST(SimpleCrypto, FreshVectorEachTimeAndIvFollowedByCiphertext) {
    ConfigStoreTestHome home;
    const QString first = SimpleCrypto::Encrypt(QStringLiteral("pw"));
    const QString second = SimpleCrypto::Encrypt(QStringLiteral("pw"));
    // Equal passwords must not give equal texts, which holds because each call draws its own
    // vector.
    EXPECT_NE(first, second);
    EXPECT_EQ(SimpleCrypto::Decrypt(first), QStringLiteral("pw"));
    EXPECT_EQ(SimpleCrypto::Decrypt(second), QStringLiteral("pw"));

    // The same layout as the known answers: re-encrypting under the stored vector gives it back.
    const QByteArray raw = QByteArray::fromBase64(first.toLatin1());
    // "pw" is padded to one block, so 16 + 16 bytes.
    ASSERT_EQ(raw.size(), 32);
    EXPECT_EQ(SimpleCrypto::EncryptWith(SimpleCrypto::MasterKey(), raw.first(16), QStringLiteral("pw")),
              first);
}

TEST(SimpleCrypto, KeyIsCreatedOncePrivateAndReused) {
    ConfigStoreTestHome home;
    // The mode helper gives -1 for a missing file: nothing creates the key before it is first
    // needed.
    EXPECT_EQ(ConfigStoreTestHome::mode(home.keyFile()), -1);

    const QByteArray key = SimpleCrypto::MasterKey();
    EXPECT_EQ(key.size(), 32);
    EXPECT_EQ(ConfigStoreTestHome::read(home.keyFile()), key);
    EXPECT_EQ(ConfigStoreTestHome::mode(home.keyFile()), 0600);
    EXPECT_EQ(ConfigStoreTestHome::mode(home.configHome() + QStringLiteral("/Pelmo")), 0700);
    // Hidden files are listed too, so a temporary file left over from writing the key would fail
    // this.
    EXPECT_EQ(QDir(home.configHome() + QStringLiteral("/Pelmo")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral(".key")});

    // Reads the existing file again and must return its content, not generate a new key.
    EXPECT_EQ(SimpleCrypto::LoadOrCreateKey(), key);
    EXPECT_EQ(SimpleCrypto::MasterKey(), key);
    const QString saved = SimpleCrypto::Encrypt(QStringLiteral("pw"));

    {
        // Another user's home has another key, which cannot read this one's password.
        ConfigStoreTestHome other;
        EXPECT_NE(SimpleCrypto::MasterKey(), key);
    }
    // With the inner home gone the first one is current again, and its key comes back: the key
    // follows the home in use and is not fixed by the first call in the process.
    EXPECT_EQ(SimpleCrypto::MasterKey(), key);
    EXPECT_EQ(SimpleCrypto::Decrypt(saved), QStringLiteral("pw"));
}

// Lengths of 16, 24 and 32 bytes each work as they stand. Others are refused when the key is used,
// not when it is loaded, so MasterKey() succeeds even for an empty file.
TEST(SimpleCrypto, KeyFileLengthDecidesTheCipher) {
    struct LengthCase {
        int length;
        bool works;
    };
    for (const auto& c :
         std::vector<LengthCase>{{16, true}, {24, true}, {32, true}, {20, false}, {0, false}}) {
        SCOPED_TRACE(c.length);
        ConfigStoreTestHome home;
        ConfigStoreTestHome::write(home.keyFile(), countingBytes(c.length));
        EXPECT_EQ(SimpleCrypto::MasterKey(), countingBytes(c.length)); // used as it is, never replaced
        if (c.works) {
            EXPECT_EQ(SimpleCrypto::Decrypt(SimpleCrypto::Encrypt(QStringLiteral("密码"))),
                      QStringLiteral("密码"));
        } else {
            EXPECT_THROW(SimpleCrypto::Encrypt(QStringLiteral("pw")), std::invalid_argument);
            // The text is well formed, so the exception can be put down to the key's length.
            EXPECT_THROW(
                SimpleCrypto::Decrypt(QStringLiteral("AAECAwQFBgcICQoLDA0OD+mLUNr/7gyOUnu6eFnoNxM=")),
                std::invalid_argument);
        }
        // A key file of the wrong length is left as it was. Replacing it would make passwords
        // saved under it unreadable for good.
        EXPECT_EQ(ConfigStoreTestHome::read(home.keyFile()), countingBytes(c.length));
    }
}

TEST(SimpleCrypto, KeyWriteFailingPartWayLeavesNoKey) {
    ConfigStoreTestHome home;
    {
        // Half of the 32-byte key fits before writing fails. The limit ends with this scope, so
        // the retry below can write the whole key.
        const FileSizeLimit limit(16);
        EXPECT_ANY_THROW(SimpleCrypto::MasterKey());
    }
    EXPECT_TRUE(
        QDir(home.configHome() + QStringLiteral("/Pelmo")).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // The failure is not remembered: the next use creates a whole key.
    EXPECT_EQ(SimpleCrypto::MasterKey().size(), 32);
    EXPECT_EQ(ConfigStoreTestHome::read(home.keyFile())->size(), 32);
}

TEST(SimpleCrypto, DecryptRejectsWhatItCannotRead) {
    const QString good = SimpleCrypto::EncryptWith(kKey, kIv, QStringLiteral("abc"));
    QByteArray damaged = QByteArray::fromBase64(good.toLatin1());
    // Flips bits in the final ciphertext byte, which garbles the decrypted block and with it the
    // padding. Key, vector and text are fixed, so the outcome is the same on each run.
    damaged[damaged.size() - 1] = static_cast<char>(damaged.back() ^ 0x55);
    QByteArray otherKey = kKey;
    otherKey[0] = 'x';

    struct Bad {
        const char* name;
        QByteArray key;
        QString text;
    };
    // The early cases fail on form: 10 bytes are fewer than a vector, 16 leave no ciphertext, and
    // 16 + 3 are not whole blocks. The damaged text and the other key have a valid form and fail
    // during decryption.
    const std::vector<Bad> cases = {
        {"not Base64", kKey, QStringLiteral("not base64!")},
        {"shorter than a vector", kKey, QStringLiteral("AAECAwQFBgcICQ==")},
        {"vector without ciphertext", kKey, QString::fromLatin1(kIv.toBase64())},
        {"ciphertext not whole blocks", kKey, QString::fromLatin1((kIv + "abc").toBase64())},
        {"damaged ciphertext", kKey, QString::fromLatin1(damaged.toBase64())},
        {"another key", otherKey, good},
        {"non-ASCII text", kKey, QStringLiteral("密码")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_ANY_THROW(SimpleCrypto::DecryptWith(c.key, c.text));
    }
}

// The mark is encrypted along with the text, so it is decryption that removes it.
TEST(SimpleCrypto, LeadingByteOrderMarkIsDropped) {
    const QString withMark = SimpleCrypto::EncryptWith(kKey, kIv, QStringLiteral("\uFEFFabc"));
    EXPECT_EQ(SimpleCrypto::DecryptWith(kKey, withMark), QStringLiteral("abc"));
}
