#pragma once

#include "Mvvm/Command.h"

#include <QList>
#include <QObject>
#include <QString>

namespace Pelmo::Mvvm {
class MessageBus;
}

namespace Pelmo::ViewModels {

// One entry of the navigation menu. Choosing it only announces its key on the bus; the
// main view model decides what, if anything, is shown.
class MenuItemViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString MenuHeader READ menuHeader WRITE setMenuHeader NOTIFY MenuHeaderChanged)
    Q_PROPERTY(QString MenuIconName READ menuIconName WRITE setMenuIconName NOTIFY MenuIconNameChanged)
    Q_PROPERTY(QString Key READ key WRITE setKey NOTIFY KeyChanged)
    // A null text means no tag at all, as opposed to an empty tag.
    Q_PROPERTY(QString Status READ status WRITE setStatus NOTIFY StatusChanged)
    Q_PROPERTY(bool HasStatus READ hasStatus NOTIFY StatusChanged)
    Q_PROPERTY(bool IsSeparator READ isSeparator WRITE setIsSeparator NOTIFY IsSeparatorChanged)
    Q_PROPERTY(QList<QObject*> Children READ children CONSTANT)
    Q_PROPERTY(Pelmo::Mvvm::Command* ActivateCommand READ activateCommand CONSTANT)

public:
    struct Entry {
        QString header;
        QString key;
        QString iconName;
        QString status; // null: none
        bool isSeparator = false;
    };

    // `bus` must outlive the entry; by default the process-wide bus.
    explicit MenuItemViewModel(Entry entry, Mvvm::MessageBus* bus = nullptr, QObject* parent = nullptr);

    QString menuHeader() const { return entry_.header; }
    void setMenuHeader(const QString& value);
    QString menuIconName() const { return entry_.iconName; }
    void setMenuIconName(const QString& value);
    QString key() const { return entry_.key; }
    void setKey(const QString& value);
    QString status() const { return entry_.status; }
    void setStatus(const QString& value);
    bool hasStatus() const { return !entry_.status.isNull(); }
    bool isSeparator() const { return entry_.isSeparator; }
    void setIsSeparator(bool value);
    // Sub-entries are not used by this menu; the view binds them all the same.
    QList<QObject*> children() const { return {}; }
    Mvvm::Command* activateCommand() const { return activate_; }

    Q_INVOKABLE void OnActivate();

signals:
    void MenuHeaderChanged();
    void MenuIconNameChanged();
    void KeyChanged();
    void StatusChanged();
    void IsSeparatorChanged();

private:
    Entry entry_;
    Mvvm::MessageBus* bus_;
    Mvvm::Command* activate_;
};

} // namespace Pelmo::ViewModels
