// zarn's standard streams: confirmations and errors go to standard error, message texts
// and listings meant for other programs to standard output.
//
// Every write is checked: a command whose output did not get out must not report success,
// and poll must not let go of a message that was never written.
#pragma once

#include <string>
#include <string_view>

namespace zarn {

enum class Stream { out, err };

// Writes `line` and a line feed.
void say(Stream stream, std::string_view line);
// Writes `bytes` unchanged.
void write_bytes(Stream stream, std::string_view bytes);

// Flushes both streams. Throws CommandError (exit 1) with the system's reason when
// standard output failed to take anything written to it since the last such error.
void flush_output();

// The exit code of a run that ended with `exit_code`, once its output is flushed: 1 instead
// of 0 when standard output or standard error failed to take something (a failure of
// standard output not yet reported is reported on standard error). Never throws.
int exit_code_after_output(int exit_code);

// The message body: all of standard input.
std::string read_body();

}  // namespace zarn
