#pragma once

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace Pelmo::Mvvm {

enum class NoticeKind { Information, Success, Warning, Error };

// One toast or notification as a view model asks for it; the window's manager draws it.
struct Notice {
    // The manager's own duration, used when a notice names none.
    static constexpr std::chrono::milliseconds kDefaultDuration{3000};
    // What the main view model shows for a "Toast" message of the bus.
    static constexpr std::chrono::milliseconds kBusToastDuration{10000};
    // The missing-network notification stays longer: nothing works until it is fixed.
    static constexpr std::chrono::milliseconds kMissingNetworkDuration{20000};

    QString text;
    NoticeKind kind = NoticeKind::Information;
    std::optional<std::chrono::milliseconds> duration; // absent: the manager's default
    QString styleClass;                                // e.g. "Light"; empty for none
    bool showIcon = false;
    bool showClose = false;
    // Shared by every copy of the notice, so it is released when the window lets the last
    // copy go (closed, or never taken): a sender that made it with a deleter learns how many
    // of its notices the window still holds.
    std::shared_ptr<void> whileHeld;

    std::chrono::milliseconds effectiveDuration() const { return duration.value_or(kDefaultDuration); }

    bool operator==(const Notice&) const = default;
};

} // namespace Pelmo::Mvvm
