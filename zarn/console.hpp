// zarn's standard streams: confirmations and errors go to standard error, message texts
// and listings meant for other programs to standard output.
#pragma once

#include <string>
#include <string_view>

namespace zarn {

enum class Stream { out, err };

// Writes `line` and a line feed.
void say(Stream stream, std::string_view line);
// Writes `bytes` unchanged.
void write_bytes(Stream stream, std::string_view bytes);
void flush_output();

// The message body: all of standard input.
std::string read_body();

}  // namespace zarn
