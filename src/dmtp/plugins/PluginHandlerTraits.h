#pragma once

#include <cstddef>
#include <memory>
#include <tuple>
#include <type_traits>

namespace pelmo::dmtp {

// The parameter list of a delegate handler (a lambda, a function object or a function
// pointer with one call signature), so that a handler can be registered without naming
// its types twice.
template <class F> struct PluginHandlerTraits : PluginHandlerTraits<decltype(&F::operator())> {};

template <class R, class... A> struct PluginHandlerTraits<R (*)(A...)> {
    using Result = R;
    using Parameters = std::tuple<A...>;
    static constexpr std::size_t Arity = sizeof...(A);
};

template <class C, class R, class... A>
struct PluginHandlerTraits<R (C::*)(A...) const> : PluginHandlerTraits<R (*)(A...)> {};

template <class C, class R, class... A>
struct PluginHandlerTraits<R (C::*)(A...)> : PluginHandlerTraits<R (*)(A...)> {};

template <class T> struct IsSharedPtr : std::false_type {};
template <class T> struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

} // namespace pelmo::dmtp
