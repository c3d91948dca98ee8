/*
 * Creates the scans folder on demand and shows it in the file manager, using the application's own
 * opener and folder source where the caller gave none.
 */
#include "ViewModels/ScanViewViewModel.h"

#include "Platform/DesktopUrlOpener.h"
#include "Platform/Paths.h"

#include <QDir>

#include <spdlog/spdlog.h>

namespace Pelmo::ViewModels {

ScanViewViewModel::ScanViewViewModel(QObject* parent) : ScanViewViewModel(Dependencies{}, parent) {}

ScanViewViewModel::ScanViewViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), urlOpener_(std::move(dependencies.urlOpener)),
      scansDirectory_(std::move(dependencies.scansDirectory)) {
    if (!urlOpener_)
        urlOpener_ = std::make_shared<Platform::DesktopUrlOpener>();
    if (!scansDirectory_)
        scansDirectory_ = &Platform::Paths::scansDirectory;
    openFolder_ = new Mvvm::Command([this](const QVariant&) { OpenScansFolder(); }, {}, this);
}

void ScanViewViewModel::OpenScansFolder() {
    // The location is asked for on each call, so a changed folder takes effect without a new view
    // model.
    const QString folder = scansDirectory_();
    // mkpath also succeeds when the folder already exists, so only a real failure stops before the
    // opener.
    if (!QDir().mkpath(folder)) {
        spdlog::error("Failed to create the scans folder");
        return;
    }
    if (!urlOpener_->openFolder(folder))
        spdlog::error("Failed to open the scans folder");
}

} // namespace Pelmo::ViewModels
