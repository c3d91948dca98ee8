#pragma once

#include "Mvvm/Command.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace Pelmo::Platform {
class UrlOpener;
}

namespace Pelmo::ViewModels {

// The received-scans page: opens the folder the printers' scans are stored in.
class ScanViewViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(Pelmo::Mvvm::Command* OpenFolder READ openFolder CONSTANT)

public:
    // Anything left empty takes the application's own: the desktop's URL opener and the
    // user's scans folder.
    struct Dependencies {
        std::shared_ptr<Platform::UrlOpener> urlOpener;
        std::function<QString()> scansDirectory;
    };

    explicit ScanViewViewModel(QObject* parent = nullptr);
    explicit ScanViewViewModel(Dependencies dependencies, QObject* parent = nullptr);

    Mvvm::Command* openFolder() const { return openFolder_; }

    // Creates the scans folder when missing and hands it to the file manager, not awaited.
    void OpenScansFolder();

private:
    std::shared_ptr<Platform::UrlOpener> urlOpener_;
    std::function<QString()> scansDirectory_;
    Mvvm::Command* openFolder_;
};

} // namespace Pelmo::ViewModels
