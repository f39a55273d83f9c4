// What an operation of the platform layer or the driver gives back: its value, or the
// system's error of why there is none.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>

namespace platform {

namespace detail {

// A caller's mistake no run can recover from: named on standard error, then the process
// aborts, in every build.
[[noreturn]] inline void result_misused(const char* what) noexcept {
  std::fprintf(stderr, "platform::Result: %s\n", what);
  std::abort();
}

inline std::error_code checked_error(std::error_code error) noexcept {
  if (!error) result_misused("made from an empty error code, which is no error");
  return error;
}

}  // namespace detail

// A `T`, or a non-zero std::error_code. Asking an error for its value, or a value for its
// error, names the mistake on standard error and aborts.
template <typename T>
class [[nodiscard]] Result {
  static_assert(!std::is_reference_v<T> && !std::is_same_v<std::remove_cv_t<T>, std::error_code>);

 public:
  // A value. Implicit, as is the error's: `return value;` and `return error;` both make
  // a result.
  Result(const T& value) : value_(value) {}
  Result(T&& value) : value_(std::move(value)) {}
  // An error; an empty one is a misuse.
  Result(std::error_code error) : error_(detail::checked_error(error)) {}

  bool has_value() const noexcept { return !error_; }
  explicit operator bool() const noexcept { return has_value(); }

  T& value() & { return checked_value(*this); }
  const T& value() const& { return checked_value(*this); }
  T&& value() && { return std::move(checked_value(*this)); }

  const std::error_code& error() const {
    if (has_value()) detail::result_misused("error() asked of a value");
    return error_;
  }

 private:
  template <typename Self>
  static auto& checked_value(Self& self) {
    if (!self.has_value()) detail::result_misused("value() asked of an error");
    return *self.value_;
  }

  std::optional<T> value_;  // held when there is no error
  std::error_code error_;
};

// The result of an operation that gives nothing but success or its error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;  // success
  Result(std::error_code error) : error_(detail::checked_error(error)) {}

  bool has_value() const noexcept { return !error_; }
  explicit operator bool() const noexcept { return has_value(); }

  // Checks that the operation succeeded.
  void value() const {
    if (!has_value()) detail::result_misused("value() asked of an error");
  }
  const std::error_code& error() const {
    if (has_value()) detail::result_misused("error() asked of a value");
    return error_;
  }

 private:
  std::error_code error_;
};

}  // namespace platform
