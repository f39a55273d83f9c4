// How zarn fails: the one rule for all of zarn/.
// - A command fails by throwing CommandError, the message for standard error and the exit
//   code (UsageError, exit 2, adds the usage text).
// - Below the commands, a failure whose meaning the code there cannot judge (no room, no
//   permission, an I/O error) throws std::filesystem_error naming the path and the
//   system's reason (std::system_error where no path is concerned, as for a watch); a caller that
//   can tell what it means catches it (a perch stopped while a message was stored is NO_PERCH). One
//   that reaches the command line is reported as "zarn: " and its text with exit 1, as is any other
//   exception.
// - What a look finds is its value, never an exception: nothing there or no such perch
//   (std::optional, EntryKind::missing), a file that is no message (os::FileRead's
//   outcome), a lock another process holds (os::FileLock's state). A look that gets no
//   answer is an error, never one of those values.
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
