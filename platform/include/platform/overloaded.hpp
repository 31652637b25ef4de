#pragma once

namespace orvane {

// A visitor made of lambdas, one per alternative of a variant.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Spelled out for clang 14, which does not deduce aggregate templates by itself.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace orvane
