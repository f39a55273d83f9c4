/*
 * Writes the run's output through C stdio, reads a message body from standard input and works out
 * the final exit code. Writes and flushes record each stream's first error in state shared by
 * these functions. Since stdio may buffer, a write can fail only at the flush, so
 * exit_code_after_flush has to be called after flush_output to count it.
 */
#include "zarn/console.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "zarn/errors.hpp"

namespace zarn {

namespace {

// What became of one stream: the error of its first failed write or flush (0 while none
// failed), after which nothing more is written to it, and whether that was reported.
struct StreamState {
  int error = 0;
  bool reported = false;
};

StreamState output;
StreamState error_stream;  // its failure cannot be reported, only reflected in the exit code
bool work_committed = false;

std::FILE* file_of(Stream stream) {
  return stream == Stream::out ? stdout : stderr;
}

StreamState& state_of(Stream stream) {
  return stream == Stream::out ? output : error_stream;
}

void note_failure(Stream stream) {
  // Keeps the first error, and falls back to EIO when errno is 0, because an error of 0 would read
  // as no failure.
  if (state_of(stream).error == 0) state_of(stream).error = errno != 0 ? errno : EIO;
}

}  // namespace

void write_bytes(Stream stream, std::string_view bytes) {
  if (state_of(stream).error != 0) return;
  // Cleared so that a value left by an earlier call is not taken for the reason of this write.
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_of(stream)) != bytes.size())
    note_failure(stream);
}

void flush_output() {
  for (const Stream stream : {Stream::out, Stream::err}) {
    if (state_of(stream).error != 0) continue;
    errno = 0;
    if (std::fflush(file_of(stream)) != 0) note_failure(stream);
  }
  if (output.error != 0 && !output.reported) {
    // Set before the throw, so a later flush does not raise the same failure again.
    output.reported = true;
    throw CommandError(kExitFailure, "zarn: cannot write to standard output: " +
                                         std::generic_category().message(output.error));
  }
}

int exit_code_after_flush(int exit_code) {
  const bool failed = output.error != 0 || error_stream.error != 0;
  // Only 0 can change: a run that ended with 2 keeps 2 even if its output failed.
  return exit_code == 0 && failed && !work_committed ? kExitFailure : exit_code;
}

void mark_work_committed() {
  work_committed = true;
}

std::string read_body(std::size_t limit) {
  std::string body;
  char buffer[65536];
  for (;;) {
    // Asks for at most one byte past the limit: with a limit of 100 and 100 bytes read, it wants 1
    // more, which tells a full body from one too long.
    const std::size_t wanted = std::min(sizeof buffer, limit + 1 - body.size());
    const std::size_t got = std::fread(buffer, 1, wanted, stdin);
    body.append(buffer, got);
    if (got < wanted || body.size() > limit) break;
  }
  // A short read means end of input or an error, and only ferror tells them apart.
  if (std::ferror(stdin)) {
    throw CommandError(kExitFailure, "zarn: cannot read the message from standard input");
  }
  if (body.size() > limit) {
    throw CommandError(kExitFailure, "zarn: the message is longer than " + std::to_string(limit) +
                                         " bytes; nothing was sent");
  }
  return body;
}

}  // namespace zarn
