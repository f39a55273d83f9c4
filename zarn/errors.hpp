// The one way a command fails: a message for standard error and the exit code.
#pragma once

#include <stdexcept>
#include <string>

namespace zarn {

// Exit codes: 1 when a command could not do its work, 2 when it was called wrongly.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

class CommandError : public std::runtime_error {
 public:
  CommandError(int exit_code, const std::string& message)
      : std::runtime_error(message), exit_code_(exit_code) {}
  int exit_code() const { return exit_code_; }

 private:
  int exit_code_;
};

}  // namespace zarn
