// zarn's standard streams: confirmations and errors go to standard error, message texts
// and listings meant for other programs to standard output.
//
// Every write is checked: a command whose output did not get out must not report success,
// and poll must not let go of a message that was never written.
#pragma once

#include <string>
#include <string_view>

#include "zarn/world.hpp"

namespace zarn {

// Writes `bytes` unchanged.
void write_bytes(Stream stream, std::string_view bytes);

// Flushes both streams. Throws CommandError (exit 1) with the system's reason when
// standard output failed to take anything written to it since the last such error.
void flush_output();

// The exit code of a run that ended with `exit_code` and has its output flushed: 1 instead
// of 0 when standard output or standard error failed to take something, unless the run's
// work was committed.
int exit_code_after_flush(int exit_code);

// Marks the run's work as done for good (a message stored): from now on a failure to write
// its confirmation is still reported where it can be, but no longer turns exit code 0 into
// 1, since a caller that retries on 1 would do the work twice.
void mark_work_committed();

// The message body: all of standard input. Throws CommandError (exit 1) when it is longer
// than `limit` bytes, having read no more than one byte past it.
std::string read_body(std::size_t limit);

}  // namespace zarn
