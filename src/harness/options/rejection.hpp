// Why the parser refused the command line or a setting: the one shape of every parsing
// error, from a single decimal up to the whole command line.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "harness/cases/source_pos.hpp"

namespace suite {

struct Rejection {
  std::string message;
  // Where a malformed environment setting was read. Nothing for a rejected command line,
  // for which the runner writes "error: " and the message; a malformed setting is a
  // failure of the runner instead, reported for the thread "main" at this position.
  std::optional<SourcePos> setting_read_at;

  static Rejection command_line(std::string message) { return {std::move(message), {}}; }
  static Rejection malformed_setting(SourcePos pos, std::string message) {
    return {std::move(message), pos};
  }
};

// A value read from the command line or the environment, or why it was refused.
template <typename T>
using Parsed = std::variant<T, Rejection>;

}  // namespace suite
