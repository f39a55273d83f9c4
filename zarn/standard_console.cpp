/*
 * Carries zarn's text over the C standard streams and keeps the first error of each output stream,
 * after which that stream gets no more writes. A failed write does not throw: flush raises a
 * standard output error, once, and exit_code_after_flush reflects a failure of either stream in
 * the exit code.
 */
#include "zarn/standard_console.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "zarn/os.hpp"

namespace zarn {

namespace {

std::FILE* file_of(Stream stream) {
  return stream == Stream::out ? stdout : stderr;
}

}  // namespace

void StandardConsole::note_failure(Stream stream) {
  // A failure that leaves errno at 0 is kept as EIO, since a stored 0 means no failure.
  if (state_of(stream).error == 0) state_of(stream).error = errno != 0 ? errno : EIO;
}

void StandardConsole::write_bytes(Stream stream, std::string_view bytes) {
  if (state_of(stream).error != 0) return;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_of(stream)) != bytes.size())
    note_failure(stream);
}

void StandardConsole::say(Stream stream, LineKind, std::string_view text) {
  write_bytes(stream, text);
  write_bytes(stream, "\n");
}

void StandardConsole::say_about(Stream stream, LineKind, std::string_view token,
                                std::string_view id, std::string_view rest) {
  write_bytes(stream, token);
  write_bytes(stream, id);
  write_bytes(stream, rest);
  write_bytes(stream, "\n");
}

void StandardConsole::print_message(const Message&, Arrival, std::string_view text) {
  write_bytes(Stream::out, text);
}

bool StandardConsole::output_is_terminal() {
  return os::output_is_terminal();
}

void StandardConsole::flush() {
  // Both streams are flushed before the throw below, so a broken standard output does not hold
  // back standard error.
  for (const Stream stream : {Stream::out, Stream::err}) {
    if (state_of(stream).error != 0) continue;
    errno = 0;
    if (std::fflush(file_of(stream)) != 0) note_failure(stream);
  }
  if (output_.error != 0 && !output_.reported) {
    output_.reported = true;
    throw CommandError(kExitFailure, "zarn: cannot write to standard output: " +
                                         std::generic_category().message(output_.error));
  }
}

std::string StandardConsole::read_body(std::size_t limit) {
  std::string body;
  char buffer[65536];
  for (;;) {
    // Asking for one byte past the limit tells a body that just fits from a longer one: with a
    // limit of 65536 the rounds ask for 65536 bytes, then 1.
    const std::size_t wanted = std::min(sizeof buffer, limit + 1 - body.size());
    const std::size_t got = std::fread(buffer, 1, wanted, stdin);
    body.append(buffer, got);
    if (got < wanted || body.size() > limit) break;
  }
  // A short read means end of input or an error; without this check a truncated message would pass
  // as whole.
  if (std::ferror(stdin)) {
    throw CommandError(kExitFailure, "zarn: cannot read the message from standard input");
  }
  if (body.size() > limit) {
    throw CommandError(kExitFailure, "zarn: the message is longer than " + std::to_string(limit) +
                                         " bytes; nothing was sent");
  }
  return body;
}

FailureReport StandardConsole::failure(const CommandError& error) {
  return {error.what(), error.exit_code()};
}

int StandardConsole::exit_code_after_flush(int exit_code) {
  const bool failed = output_.error != 0 || error_.error != 0;
  return exit_code == 0 && failed && !work_committed_ ? kExitFailure : exit_code;
}

}  // namespace zarn
