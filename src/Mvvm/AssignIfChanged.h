#pragma once

#include <cmath>
#include <type_traits>
#include <utility>

namespace Pelmo::Mvvm {

namespace detail {

template <typename T> bool sameValue(const T& current, const T& next) {
    if constexpr (std::is_floating_point_v<T>) {
        // NaN never equals itself; without this a NaN value would notify on every
        // assignment and make bindings loop.
        if (std::isnan(current) && std::isnan(next))
            return true;
    }
    return current == next;
}

} // namespace detail

// Stores `value` in `field` when it differs; returns whether it changed. For setters of
// Q_PROPERTY ... NOTIFY: `if (assignIfChanged(name_, name)) emit nameChanged();`.
template <typename T, typename U> bool assignIfChanged(T& field, U&& value) {
    if constexpr (std::is_same_v<std::remove_cvref_t<U>, T>) {
        if (detail::sameValue(field, value))
            return false;
        field = std::forward<U>(value);
    } else {
        T converted(std::forward<U>(value));
        if (detail::sameValue(field, converted))
            return false;
        field = std::move(converted);
    }
    return true;
}

// Stores `value` and emits the owner's notify signal only on change; returns whether it
// changed. `setAndNotify(name_, name, this, &Self::nameChanged);`
template <typename T, typename U, typename Owner, typename Signal>
bool setAndNotify(T& field, U&& value, Owner* owner, Signal notify) {
    if (!assignIfChanged(field, std::forward<U>(value)))
        return false;
    (owner->*notify)();
    return true;
}

} // namespace Pelmo::Mvvm
