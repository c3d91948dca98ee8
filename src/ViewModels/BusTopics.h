#pragma once

#include <QString>

namespace Pelmo::ViewModels {

// The contract texts of the process-wide message bus. A message is addressed by its payload
// type and its contract together, so each topic names the one payload type it carries.
struct BusTopics {
    // QString: the chosen menu entry's key.
    static inline const QString MenuClick = QStringLiteral("MenuClick");
    // QString: the page asking for a sign-in, "MyDevice" or "PendingFile".
    static inline const QString MustLogin = QStringLiteral("MustLogin");
    // QString: the text to show.
    static inline const QString Toast = QStringLiteral("Toast");
    // QString: RefreshAfterLogin (the receiver does not inspect it).
    static inline const QString PendingFile = QStringLiteral("PendingFile");
    // qint64: the print job's id.
    static inline const QString CancelJob = QStringLiteral("CancelJob");
    // qint64: the bound computer's client id.
    static inline const QString CancelComputer = QStringLiteral("CancelComputer");

    static inline const QString RefreshAfterLogin = QStringLiteral("RefreshAfterLogin");
    // The page names that MustLogin carries.
    static inline const QString PendingFilePage = QStringLiteral("PendingFile");
    static inline const QString MyDevicePage = QStringLiteral("MyDevice");
};

} // namespace Pelmo::ViewModels
