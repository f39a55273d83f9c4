// The one way a command fails: a message for standard error and the exit code.
#pragma once

#include <stdexcept>
#include <string>

namespace zarn {

// Exit codes: 1 when a command could not do its work, 2 when it was called wrongly.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// What kind of failure a command reports, for whoever passes the report on.
enum class Failure {
  other,
  no_perch,     // "NO_PERCH:<id>": the perch a command needs does not exist
  no_identity,  // the caller's own perch could not be determined
};

class CommandError : public std::runtime_error {
 public:
  // `reason` on the first line, then `hint` (a way out, if any) on a line of its own.
  CommandError(int exit_code, const std::string& reason, Failure failure = Failure::other,
               const std::string& hint = {})
      : std::runtime_error(hint.empty() ? reason : reason + "\n" + hint),
        exit_code_(exit_code),
        failure_(failure),
        reason_(reason),
        hint_(hint) {}
  int exit_code() const { return exit_code_; }
  Failure failure() const { return failure_; }
  const std::string& reason() const { return reason_; }
  const std::string& hint() const { return hint_; }

 private:
  int exit_code_;
  Failure failure_;
  std::string reason_;
  std::string hint_;
};

// A call that does not fit the command: reported with the usage text, exit 2.
class UsageError : public CommandError {
 public:
  explicit UsageError(const std::string& message) : CommandError(kExitUsage, message) {}
};

// The failure of a command that needs the perch `id` and finds none.
inline CommandError no_perch_error(const std::string& id) {
  return CommandError(kExitFailure, "NO_PERCH:" + id, Failure::no_perch);
}

}  // namespace zarn
