#pragma once

#include <QObject>
#include <QVariant>

#include <optional>

namespace Pelmo::Views {

// How one overlay dialog ended, kept by the show() that waits for it, so it outlives the host.
class DialogCompletion : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool isDone() const { return done_; }
    const std::optional<QVariant>& result() const { return result_; }

    void complete(std::optional<QVariant> result) {
        if (done_)
            return;
        done_ = true;
        result_ = std::move(result);
        emit completed();
    }

signals:
    void completed();

private:
    bool done_ = false;
    std::optional<QVariant> result_;
};

} // namespace Pelmo::Views
