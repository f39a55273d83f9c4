// The process's standard output and error as the console sees them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/result.hpp"

namespace platform {

// Writes all bytes to standard output / standard error at once, unbuffered. A reader
// that has gone gives an error, never a signal.
Result<void> write_stdout(std::string_view bytes);
Result<void> write_stderr(std::string_view bytes);

// True when standard output is an interactive terminal: a console, or on Windows a pipe
// named like an MSYS or Cygwin pseudo-terminal.
bool stdout_is_terminal();

// Console text attributes of standard output (Windows consoles only): the current
// attribute word, or nothing when standard output is not a console.
std::optional<std::uint16_t> console_text_attributes();
// Sets the attribute word; an error when the console refuses or there is none (on POSIX
// systems always std::errc::not_supported).
Result<void> set_console_text_attributes(std::uint16_t attributes);

// Makes writes to a closed pipe fail with an error instead of ending the process: the
// report written to a reader that has gone, and the input written to a child that closed
// it. The one place the suite changes that signal's disposition.
void ignore_broken_pipe_signal();

}  // namespace platform
