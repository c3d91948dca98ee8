#pragma once

#include "Platform/UrlOpener.h"

#include <QList>

namespace Pelmo::Platform {

// Test stand-in: records what would have been opened; never starts a browser.
class RecordingUrlOpener : public UrlOpener {
public:
    const QList<QUrl>& opened() const { return opened_; }
    void setSucceeds(bool succeeds) { succeeds_ = succeeds; }

protected:
    bool launch(const QUrl& url) override;

private:
    QList<QUrl> opened_;
    bool succeeds_ = true;
};

} // namespace Pelmo::Platform
