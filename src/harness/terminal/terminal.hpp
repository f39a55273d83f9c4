// The terminal facility: every report and listing writes to standard output through it.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "harness/terminal/terminfo/find_description.hpp"

namespace suite {

// Standard terminal colour numbers; 8 to 15 are the bright forms.
enum class Colour : int {
  black = 0,
  red = 1,
  green = 2,
  yellow = 3,
  blue = 4,
  magenta = 5,
  cyan = 6,
  white = 7
};

// Writing report text failed; the runner turns it into
// "error: io error when listing tests: " and status 101.
class OutputError : public std::runtime_error {
 public:
  explicit OutputError(const std::string& description) : std::runtime_error(description) {}
};

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Writes all of the text (unbuffered); throws OutputError.
  virtual void write(std::string_view text) = 0;
  // Pushes out anything held back; throws OutputError.
  virtual void flush() = 0;
  // Colour changes never fail a report: a terminal that cannot colour writes nothing.
  virtual void set_foreground(Colour colour) = 0;
  virtual void reset() = 0;
};

// Writes a word in a colour when colour is on (set, word, reset, flush), plainly otherwise.
void write_coloured(Terminal& terminal, bool colour_on, Colour colour, std::string_view word);

// Chooses the form for standard output: a terminal description (the capability
// database, or the built-in mintty description) when `settings` find one, else the
// console form.
std::unique_ptr<Terminal> make_stdout_terminal(const terminfo::DescriptionSettings& settings);

// Plain standard output, without any colour.
std::unique_ptr<Terminal> make_plain_stdout_terminal();

}  // namespace suite
