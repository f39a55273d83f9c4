#include "zarn/console.hpp"

#include <cstdio>

#include "zarn/errors.hpp"
#include "zarn/fault.hpp"

namespace zarn {

void write_bytes(Stream stream, std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream == Stream::out ? stdout : stderr);
}

void say(Stream stream, std::string_view line) {
  const bool garble = stream == Stream::err && fault(Fault::stderr_invalid_utf8);
  if (garble) write_bytes(stream, "\xff\xfe");
  write_bytes(stream, line);
  if (garble) write_bytes(stream, "\xc3");
  write_bytes(stream, "\n");
}

void flush_output() {
  std::fflush(stdout);
  std::fflush(stderr);
}

std::string read_body() {
  std::string body;
  char buffer[65536];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
    body.append(buffer, got);
    if (got < sizeof buffer) break;
  }
  if (std::ferror(stdin)) {
    throw CommandError(exit_failure, "zarn: cannot read the message from standard input");
  }
  return body;
}

}  // namespace zarn
