#pragma once
// A value or an error text: how fallible operations report at the platform
// boundary and in command bodies. No exception crosses a GLib or WebKit
// callback, so errors travel as values.

#include <string>
#include <utility>
#include <variant>

namespace kestrova {

struct Error {
  std::string text;
};

inline Error error(std::string text) { return Error{std::move(text)}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  // Implicit on purpose: a function returns its value or its error as it is.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Error e) : state_(std::in_place_index<1>, std::move(e)) {}      // NOLINT(google-explicit-constructor)

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  const std::string& error() const { return std::get<1>(state_).text; }

 private:
  std::variant<T, Error> state_;
};

// Success without a value.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace kestrova
