#include "ViewModels/SplashViewModel.h"

#include "Logging/LogError.h"

#include <QPointer>

#include <random>

namespace Pelmo::ViewModels {

namespace {

constexpr double kFullProgress = 100.0;
constexpr double kMaxStep = 10.0;

SplashViewModel::RandomSource seededUniform() {
    auto engine = std::make_shared<std::mt19937>(std::random_device{}());
    return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

} // namespace

SplashViewModel::SplashViewModel(QObject* parent) : SplashViewModel(Options{}, parent) {}

SplashViewModel::SplashViewModel(Options options, QObject* parent)
    : QObject(parent), random_(options.random ? std::move(options.random) : seededUniform()) {
    timer_.setInterval(options.interval);
    connect(&timer_, &QTimer::timeout, this, &SplashViewModel::tick);
    timer_.start();
}

bool SplashViewModel::OnUpdate() {
    progress_ += kMaxStep * random_();
    emit ProgressChanged();
    if (progress_ <= kFullProgress)
        return true;
    emit RequestClose(this, QVariant(true));
    return false;
}

void SplashViewModel::Close() {
    emit RequestClose(this, QVariant(false));
}

void SplashViewModel::tick() {
    // The timer is stopped before the step: a close handler may destroy this object, and
    // a step that throws must not leave the timer firing into it again.
    timer_.stop();
    QPointer<SplashViewModel> self(this);
    bool goOn = false;
    try {
        goOn = OnUpdate();
    } catch (...) {
        Services::logError("Splash progress step failed");
    }
    if (self && goOn)
        timer_.start();
}

} // namespace Pelmo::ViewModels
