/*
 * Encrypts and decrypts short texts with an AES key that is kept in a file and cached in memory.
 * Encrypt and Decrypt fetch the key through MasterKey, which calls LoadOrCreateKey when the cache
 * is empty or the key path has changed. EncryptWith and DecryptWith convert between text and
 * bytes, and both run runCipher for the AES step. The cache is shared by the whole process and
 * guarded by its mutex.
 */
#include "Services/SimpleCrypto.h"

#include "Platform/Paths.h"
#include "Platform/SystemRandom.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace Pelmo::Services {

namespace {

constexpr int kBlockSize = 16;
constexpr int kNewKeySize = 32;
// Only 16, 24 and 32 bytes make a key; reading stops well above that.
constexpr qsizetype kMaxKeyFileSize = 4096;

// Reads errno itself, so it must be called right after the failed system call.
[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Owns one descriptor and closes it on every way out of a scope. Copying is forbidden because two
// owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    // Leaves -1 behind, so the destructor no longer closes the descriptor; the caller must.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// nullopt when the file does not exist.
std::optional<QByteArray> readKeyFile(const QByteArray& path) {
    FileDescriptor file(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throwErrno("cannot open the key file");
    }
    QByteArray key;
    char buffer[512];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("cannot read the key file");
        }
        // End of file. An empty file gives an empty key rather than nullopt, so it does not count
        // as missing, and cipherForKey refuses it later.
        if (got == 0)
            return key;
        key.append(buffer, got);
        if (key.size() > kMaxKeyFileSize)
            throw std::runtime_error("the key file is too large to be a key");
    }
}

// write() may accept fewer bytes than asked, so the loop continues from the count done so far.
void writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("cannot write the key file");
        }
        done += put;
    }
}

// The new key goes to a private temporary file first and is linked into place: link() never
// replaces an existing file, so a concurrent creator or a crash cannot leave a short key.
// Returns false when another key appeared at `path` first.
bool publishNewKey(const QString& folder, const QByteArray& path, const QByteArray& key) {
    QByteArray temporary = QFile::encodeName(folder + QStringLiteral("/.key.XXXXXX"));
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC)); // mode 0600
    if (file.get() < 0)
        throwErrno("cannot create the key file");
    // Removes the temporary name on every exit. After a successful link the file stays reachable
    // under its final name.
    struct Unlink {
        const char* name;
        ~Unlink() { ::unlink(name); }
    } removeTemporary{temporary.constData()};

    writeAll(file.get(), key);
    // The bytes are forced to disk before the final name exists, so that name never stands for
    // content still waiting to be written.
    if (::fsync(file.get()) != 0)
        throwErrno("cannot write the key file");
    // release() comes first so that the destructor does not close the number a second time;
    // closing by hand lets a late write error be reported.
    if (::close(file.release()) != 0)
        throwErrno("cannot write the key file");
    if (::link(temporary.constData(), path.constData()) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    throwErrno("cannot create the key file");
}

// The key length alone selects the AES variant; any other length is refused before OpenSSL reads
// the key.
const EVP_CIPHER* cipherForKey(const QByteArray& key) {
    switch (key.size()) {
    case 16:
        return EVP_aes_128_cbc();
    case 24:
        return EVP_aes_192_cbc();
    case 32:
        return EVP_aes_256_cbc();
    default:
        throw std::invalid_argument("the key is " + std::to_string(key.size()) +
                                    " bytes; AES needs 16, 24 or 32");
    }
}

QByteArray runCipher(bool encrypt, const QByteArray& key, const QByteArray& iv, const QByteArray& input) {
    const EVP_CIPHER* cipher = cipherForKey(key);
    if (iv.size() != kBlockSize)
        throw std::invalid_argument("the initialisation vector must be 16 bytes");
    // OpenSSL takes lengths as int, and the padded output must fit one too.
    if (input.size() > INT_MAX - 2 * kBlockSize)
        throw std::invalid_argument("the text is too long to encrypt");

    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                  &EVP_CIPHER_CTX_free);
    // Padding adds 1 to 16 bytes, so one extra block is enough: 20 bytes of text become 32, within
    // a buffer of 36.
    QByteArray output(input.size() + kBlockSize, Qt::Uninitialized);
    int updated = 0;
    int finished = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(input.constData());
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    // The order matters: the final step writes behind the bytes that the update step has counted
    // in `updated`. Any failure ends the chain, a missing context included.
    const bool ok =
        context &&
        EVP_CipherInit_ex(context.get(), cipher, nullptr,
                          reinterpret_cast<const unsigned char*>(key.constData()),
                          reinterpret_cast<const unsigned char*>(iv.constData()), encrypt ? 1 : 0) == 1 &&
        EVP_CipherUpdate(context.get(), out, &updated, in, static_cast<int>(input.size())) == 1 &&
        EVP_CipherFinal_ex(context.get(), out + updated, &finished) == 1;
    if (!ok) {
        // Empties this thread's OpenSSL error queue, so that later OpenSSL users do not find this
        // failure there.
        ERR_clear_error();
        throw std::runtime_error(encrypt ? "AES encryption failed"
                                         : "the text does not decrypt with this key (bad padding)");
    }
    // Cuts the buffer to the bytes produced: for 20 bytes encrypted, 16 from the update and 16
    // from the final step.
    output.resize(updated + finished);
    return output;
}

// The key and the path it was loaded from belong together; both are read and written under the
// mutex.
struct KeyCache {
    std::mutex mutex;
    QString path;
    QByteArray key;
};

KeyCache& keyCache() {
    static KeyCache cache;
    return cache;
}

} // namespace

QByteArray SimpleCrypto::LoadOrCreateKey() {
    const QString keyPath = Platform::Paths::keyFilePath();
    const QString folder = QFileInfo(keyPath).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        // The parents get default permissions; only the last folder is created for the owner
        // alone. A folder that already exists keeps its mode.
        QDir().mkpath(QFileInfo(folder).absolutePath());
        // mkdir also fails when another process has just made the folder, so that case is checked
        // before giving up.
        if (!QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) &&
            !QFileInfo(folder).isDir())
            throw std::runtime_error("cannot create the key folder");
    }

    const QByteArray path = QFile::encodeName(keyPath);
    if (auto existing = readKeyFile(path))
        return *existing;
    const QByteArray key = Platform::SystemRandom::bytes(kNewKeySize);
    if (publishNewKey(folder, path, key))
        return key;
    // Another creator won: its key is used and ours dropped, or the two would encrypt under
    // different keys.
    if (auto winner = readKeyFile(path))
        return *winner;
    throw std::runtime_error("the key file vanished while it was being created");
}

QByteArray SimpleCrypto::MasterKey() {
    KeyCache& cache = keyCache();
    const std::lock_guard lock(cache.mutex);
    const QString path = Platform::Paths::keyFilePath();
    // The lock is held during loading, so threads asking at the same time wait and then share one
    // key.
    if (cache.path != path || cache.key.isNull()) {
        // If loading throws, neither field has changed and the next call loads again.
        cache.key = LoadOrCreateKey();
        cache.path = path;
    }
    return cache.key;
}

QString SimpleCrypto::Encrypt(const QString& text) {
    // A fresh vector for each call makes equal texts encrypt differently.
    return EncryptWith(MasterKey(), Platform::SystemRandom::bytes(kBlockSize), text);
}

QString SimpleCrypto::Decrypt(const QString& base64) {
    return DecryptWith(MasterKey(), base64);
}

QString SimpleCrypto::EncryptWith(const QByteArray& key, const QByteArray& iv, const QString& text) {
    // The vector goes in front because decryption needs it. A text of 11 UTF-8 bytes gives 16 + 16
    // = 32 bytes, or 44 Base64 characters.
    return QString::fromLatin1((iv + runCipher(true, key, iv, text.toUtf8())).toBase64());
}

QString SimpleCrypto::DecryptWith(const QByteArray& key, const QString& base64) {
    const auto decoded = QByteArray::fromBase64Encoding(
        base64.toUtf8(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw std::invalid_argument("the saved text is not Base64");
    // Exactly 16 bytes pass here, but leave no ciphertext and so fail in runCipher, since padded
    // ciphertext has at least one block.
    if (decoded.decoded.size() < kBlockSize)
        throw std::invalid_argument("the saved text is shorter than an initialisation vector");
    const QByteArray plain =
        runCipher(false, key, decoded.decoded.first(kBlockSize), decoded.decoded.sliced(kBlockSize));

    // A wrong key passes the padding check now and then; its output is rarely UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8(plain);
    // The decoding runs while `text` is built, so the error state can be asked for only after
    // that.
    if (utf8.hasError())
        throw std::runtime_error("the decrypted text is not UTF-8");
    // The decoder flag above keeps a leading byte order mark in the text; one is removed here, and
    // a second would stay.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

} // namespace Pelmo::Services
