#pragma once

#include <QtGlobal>

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace Pelmo::Services {

// The timing of the REST client. The defaults are the product's; tests shorten them and
// step the clock instead of waiting.
struct ApiSettings {
    // Whole exchange, from sending the request to the last byte of the reply.
    std::chrono::milliseconds timeout{std::chrono::seconds(300)};
    // Wait between two attempts of a cancel call.
    std::chrono::milliseconds retryDelay{1000};
    // Performs that wait; empty means a precise timer. Tests record the waits asked for
    // instead of sleeping through them.
    std::function<QCoro::Task<>(std::chrono::milliseconds)> retryWait;
    // Seconds since 1970-01-01 UTC for the request timestamps; empty means the system clock.
    std::function<qint64()> clock;
};

} // namespace Pelmo::Services
