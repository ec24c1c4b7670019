#pragma once
// Errors as values: a body answers either its value or the user's error sentence.
// Exceptions mean a programming fault and are caught once, at the dispatcher.

#include <string>
#include <utility>
#include <variant>

namespace tavrine {

// The outcomes a caller must tell apart from other failures. The code branches on the kind, never
// on the sentence, so a sentence can be reworded without changing what the program does.
enum class ErrorKind {
    Plain,
    RemovalBegun,     // the write gate has closed: the removal from the computer has begun
    NoValidRelease,   // the update server answered no usable release manifest
    UpdatesNotSetUp,  // updates are switched off or this copy has no key or address for them
};

// The one sentence shown to the producer (or handed on to a caller) when something fails.
struct Error {
    std::string text;
    ErrorKind kind = ErrorKind::Plain;
};

inline Error error(std::string text, ErrorKind kind = ErrorKind::Plain) {
    return Error{std::move(text), kind};
}

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<0>(state_); }
    T& value() & { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const T* operator->() const { return &value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { return std::get<1>(state_).text; }
    ErrorKind error_kind() const { return std::get<1>(state_).kind; }
    Error take_error() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error failure) : failure_(std::move(failure)), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const std::string& error() const { return failure_.text; }
    ErrorKind error_kind() const { return failure_.kind; }
    Error take_error() && { return std::move(failure_); }
    // Nothing to answer; lets TRY treat statuses and values alike.
    void value() && {}

private:
    Error failure_;
    bool ok_ = true;
};

using Status = Result<void>;

}  // namespace tavrine

// Returns the error of a failed Result (or Status) from the enclosing function; otherwise
// evaluates to the value (nothing, for a Status).
#define TRY(expr)                                                                          \
    ({                                                                                     \
        auto tavrine_try_result_ = (expr);                                                 \
        if (!tavrine_try_result_.ok()) return std::move(tavrine_try_result_).take_error(); \
        std::move(tavrine_try_result_).value();                                            \
    })
