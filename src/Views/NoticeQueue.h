#pragma once

#include "Mvvm/Notice.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <deque>
#include <memory>

namespace Pelmo::Views {

// What a toast or notification host shows: at most MaxItems notices at once (maxItems), each closed by
// its own duration or by the user. A notice that arrives while the host is full waits until
// one closes, so none is lost and none is cut short.
class NoticeQueue : public QObject {
    Q_OBJECT
    // Known to the QML tools as the managers' base, so that they see its properties.
    QML_ANONYMOUS
    // One map per notice on screen, oldest first: id, text, kind ("Information", "Success",
    // "Warning", "Error"), styleClass, showIcon, showClose.
    Q_PROPERTY(QVariantList items READ items NOTIFY itemsChanged)
    Q_PROPERTY(int maxItems READ maxItems WRITE setMaxItems NOTIFY maxItemsChanged)
    Q_PROPERTY(int waitingCount READ waitingCount NOTIFY itemsChanged)

public:
    static constexpr int kDefaultMaxItems = 3;

    explicit NoticeQueue(QObject* parent = nullptr);
    ~NoticeQueue() override;

    QVariantList items() const;
    int maxItems() const { return maxItems_; }
    void setMaxItems(int value);
    int waitingCount() const { return static_cast<int>(waiting_.size()); }

    void enqueue(const Mvvm::Notice& notice);
    // Closes the notice on screen with this id; nothing for an unknown one.
    Q_INVOKABLE void close(int id);

signals:
    void itemsChanged();
    void maxItemsChanged();

private:
    struct Entry {
        int id = 0;
        Mvvm::Notice notice;
        std::unique_ptr<QTimer> timer;
    };

    void showWaiting();

    std::deque<Entry> shown_;
    std::deque<Entry> waiting_;
    int maxItems_ = kDefaultMaxItems;
    int nextId_ = 1;
};

} // namespace Pelmo::Views
