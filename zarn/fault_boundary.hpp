// The test double's faults that act where something passes between a command and the world:
// the start of the command, the lines it writes, the wake-ups it writes and its exit status.
// Each is keyed by what passes there (a line's text, a file's place, an exit code) and, where
// two commands pass the same thing, by the command the run does; so the commands themselves
// carry none of them. With every fault off, as in the production zarn, each function lets
// what passes go through unchanged.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zarn/commands.hpp"
#include "zarn/console.hpp"
#include "zarn/mailbox.hpp"

namespace zarn {

// Called as soon as the command line names the command `command` ("deliver", "live
// commune"), before its arguments are checked: the faults below that two commands would
// share are keyed by it. Prints the notice that a fault has every live command print first.
void enter_command(std::string_view command);

// Called once the command has its arguments checked and its context loaded, before it does
// anything. Does what a fault has the command do first (wait, leave a daemon, read or close
// a stream) and answers the exit code when a fault ends the run there.
std::optional<int> start_command();

// A line on its way to one of the standard streams.
struct Line {
  Stream stream;
  std::string text;
};

// The line written in place of `text` on `stream`, or nothing when a fault drops it.
std::optional<Line> line_as_written(Stream stream, std::string_view text);

// What a poller prints for `message` in place of `text`, or nothing when a fault drops it.
// `woken`: the message arrived while the poller waited (it was not stored before it started).
std::optional<std::string> message_as_printed(const Message& message, bool woken, std::string text);

// The exit code of the command when it returned `exit_code`.
int exit_code_as_returned(const Args& args, int exit_code);

// How a command's failure is reported: the message (nothing when a fault drops it) and the
// exit code.
struct FailureReport {
  std::optional<std::string> message;
  int exit_code;
};
FailureReport failure_as_reported(const CommandError& error);

// Throws the std::filesystem::filesystem_error with which a fault makes writing `file` fail,
// before anything is written.
void check_file_write(const std::filesystem::path& file);

}  // namespace zarn
