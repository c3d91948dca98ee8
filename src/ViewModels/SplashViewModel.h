#pragma once

#include <QObject>
#include <QTimer>
#include <QVariant>

#include <chrono>
#include <functional>

namespace Pelmo::ViewModels {

// Drives the splash window's progress bar and tells the window when it may hand over to the
// main window. The progress is cosmetic: it advances by a random step on every tick.
class SplashViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(double Progress READ progress NOTIFY ProgressChanged)

public:
    // A uniform number from [0, 1).
    using RandomSource = std::function<double()>;

    static constexpr std::chrono::milliseconds kTickInterval{20};

    struct Options {
        RandomSource random;                                // empty: a generator seeded at creation
        std::chrono::milliseconds interval = kTickInterval; // tests shorten it
    };

    explicit SplashViewModel(QObject* parent = nullptr);
    explicit SplashViewModel(Options options, QObject* parent = nullptr);

    double progress() const { return progress_; }

    // One timer step; returns whether the timer goes on.
    bool OnUpdate();
    // Lets the window close the splash by other means; no hand-over follows.
    Q_INVOKABLE void Close();

signals:
    void ProgressChanged();
    void RequestClose(QObject* sender, const QVariant& result);

private:
    void tick();

    RandomSource random_;
    QTimer timer_;
    double progress_ = 0.0;
};

} // namespace Pelmo::ViewModels
