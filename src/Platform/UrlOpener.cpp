/*
 * Checks an address or folder, then passes it to the subclass's launch(), whose exceptions become
 * a logged false. Folders skip isAllowed(), which would refuse their file: URLs, and have their
 * own checks.
 */
#include "Platform/UrlOpener.h"

#include <QDir>
#include <QFileInfo>

#include <spdlog/spdlog.h>

namespace Pelmo::Platform {

namespace {
constexpr qsizetype kMaxUrlLength = 8 * 1024;
}

bool UrlOpener::isAllowed(const QUrl& url) {
    // The limit counts percent-encoded bytes: 1000 Chinese characters in a path take 9 each, 9000
    // in all, and exceed 8192.
    if (!url.isValid() || url.isRelative() || url.toEncoded().size() > kMaxUrlLength)
        return false;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty() && url.userInfo().isEmpty();
    return scheme == QLatin1String("pelmo");
}

bool UrlOpener::open(const QUrl& url) {
    if (!isAllowed(url)) {
        // Cut to 32 characters, since the scheme is text from outside.
        spdlog::warn("Refused to open an address of scheme \"{}\"", url.scheme().left(32).toStdString());
        return false;
    }
    try {
        return launch(url);
    } catch (...) {
        spdlog::error("Opening an address failed");
        return false;
    }
}

bool UrlOpener::openFolder(const QString& path) {
    const QFileInfo folder(path);
    if (path.isEmpty() || !folder.isAbsolute() || !folder.isDir()) {
        spdlog::warn("Refused to open a path that is no existing folder");
        return false;
    }
    try {
        return launch(QUrl::fromLocalFile(QDir::cleanPath(folder.absoluteFilePath())));
    } catch (...) {
        spdlog::error("Opening a folder failed");
        return false;
    }
}

} // namespace Pelmo::Platform
