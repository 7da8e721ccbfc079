// Errors as values: a Result holds either a value or a failure text.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quorl {

// A failure: the text that reaches a caller (often a page, in Russian).
struct Error {
    // The failure text is passed on unchanged.
    std::string text;
};

// An Error converts implicitly into any Result<T> through its constructor, so `return fail(...)`
// works in a function of any result type.
inline Error fail(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
public:
    // Both constructors are non-explicit, so a function returning Result<T> can return a plain T
    // or an Error.
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // std::get throws std::bad_variant_access when the result holds an Error, so check ok() first.
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    // The rvalue overload moves the value out, as in std::move(r).value().
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // This throws std::bad_variant_access on a successful result.
    const std::string& error() const { return std::get<1>(v_).text; }
    // This moves the Error out so that it can be returned as a Result of another type, as decode
    // does for nested values.
    Error take_error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    // A default-constructed Result<void> is success; error() then returns an empty text.
    Result(Error e) : err_(std::move(e)), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const std::string& error() const { return err_.text; }
    Error take_error() && { return std::move(err_); }

private:
    Error err_;
    bool ok_ = true;
};

using Status = Result<void>;

}  // namespace quorl
