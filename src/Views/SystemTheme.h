#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace Pelmo::Views {

// Whether the desktop is dark, followed while the program runs. Qt 6.4 has no colour-scheme
// API, so the answer comes from the application palette and changes with it.
class SystemTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)

public:
    explicit SystemTheme(QObject* parent = nullptr);

    bool dark() const { return dark_; }
    // Re-reads the palette; called on every palette change of the application.
    void refresh();

signals:
    void darkChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool dark_ = false;
};

} // namespace Pelmo::Views
