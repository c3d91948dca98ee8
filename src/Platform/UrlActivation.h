#pragma once

#include <QObject>
#include <QString>

namespace Pelmo::Platform {

// The desktop's URL activation. On macOS the system hands an address of a scheme the bundle
// declares (CFBundleURLTypes in Info.plist) to the running program as an open-URL event,
// which Qt delivers to the application object as a QFileOpenEvent; this filter turns every
// such event that carries an address rather than a file into activated(). On Linux the
// desktop starts the program again instead (UrlSchemeRegistration), and that start forwards
// the address over the instance pipe, so no event arrives here.
class UrlActivation : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The process-wide one, installed on the application object at first use; null when
    // there is no application object.
    static UrlActivation* instance();

signals:
    void activated(const QString& url);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace Pelmo::Platform
