#pragma once
// Errors are values: every fallible operation returns a Result carrying the value or an error.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvane {

// An error that carries one message text.
struct GeneralError {
    std::string message;

    GeneralError() = default;
    explicit GeneralError(std::string text) : message(std::move(text)) {}
    bool operator==(const GeneralError&) const = default;
};

template <class E>
struct Unexpected {
    E error;
};

template <class E>
Unexpected<std::decay_t<E>> fail(E&& error) {
    return {std::forward<E>(error)};
}

inline Unexpected<GeneralError> fail(std::string message) {
    return {GeneralError{std::move(message)}};
}
inline Unexpected<GeneralError> fail(const char* message) {
    return {GeneralError{message}};
}

template <class T, class E = GeneralError>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    Result() requires std::is_default_constructible_v<T> : state_(std::in_place_index<0>) {}
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    template <class U>
        requires std::is_constructible_v<E, U&&>
    Result(Unexpected<U> error) : state_(std::in_place_index<1>, E(std::move(error.error))) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    E& error() & { return std::get<1>(state_); }
    const E& error() const& { return std::get<1>(state_); }
    E&& error() && { return std::get<1>(std::move(state_)); }

    template <class U>
    T value_or(U&& fallback) const& {
        return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

private:
    std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    template <class U>
        requires std::is_constructible_v<E, U&&>
    Result(Unexpected<U> error) : error_(E(std::move(error.error))), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    E& error() & { return error_; }
    const E& error() const& { return error_; }
    E&& error() && { return std::move(error_); }

private:
    E error_{};
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace orvane
