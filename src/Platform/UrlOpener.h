#pragma once

#include <QString>
#include <QUrl>

namespace Pelmo::Platform {

// Hands web addresses and folders to the desktop. Only http and https addresses with a host
// and the program's own pelmo: addresses are passed on: an address of any other scheme
// (file:, smb:, a custom handler) could start a program chosen by whoever wrote the address.
// A refused address is logged by its scheme only, since addresses carry one-time codes.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    static bool isAllowed(const QUrl& url);

    // Returns whether the address was accepted and handed to the desktop.
    bool open(const QUrl& url);

    // Opens an existing local folder in the file manager. Only folders: a file would be
    // opened by its default handler, which can mean running it.
    bool openFolder(const QString& path);

protected:
    // Called only with accepted addresses and existing folders (as file: URLs).
    virtual bool launch(const QUrl& url) = 0;
};

} // namespace Pelmo::Platform
