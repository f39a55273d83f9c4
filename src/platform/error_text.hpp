// How the suite shows a system error in its messages.
#pragma once

#include <string>
#include <system_error>

namespace platform {

// The diagnostic rendering of a system error: its message text, number and kind, e.g.
// "No such file or directory (os error 2, kind: not found)".
std::string describe_error(const std::error_code& error);
// The plain rendering: the message text and " (os error N)".
std::string describe_error_plain(const std::error_code& error);

// The category of a system error that also names the system call that gave it, so that
// the failure of one step of a longer operation says which step it was. Numbers, message
// texts and kinds are the system's own; the message puts the call's name in front, e.g.
// "CreateProcessW: Access is denied.". Each call has one category object, of static
// storage duration.
class SystemCallCategory final : public std::error_category {
 public:
  explicit constexpr SystemCallCategory(const char* call) noexcept : call_(call) {}

  const char* name() const noexcept override { return call_; }
  std::string message(int code) const override;
  std::error_condition default_error_condition(int code) const noexcept override {
    return std::system_category().default_error_condition(code);
  }

 private:
  const char* call_;
};

}  // namespace platform
