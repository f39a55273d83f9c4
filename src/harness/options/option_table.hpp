// The runner's command-line options, in the order of the help text. The same order
// decides which repeated option is reported first.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace suite {

enum class OptionId : std::size_t {
  include_ignored,
  ignored,
  force_run_in_process,
  exclude_should_panic,
  test,
  bench,
  list,
  fail_fast,
  help,
  logfile,
  no_capture,
  test_threads,
  skip,
  quiet,
  exact,
  color,
  format,
  show_output,
  unstable,
  report_time,
  ensure_time,
  shuffle,
  shuffle_seed,
  nocapture,
};
inline constexpr std::size_t kOptionCount = 24;

// How often an option may be given: a second occurrence of a `once` option is rejected.
enum class Occurrence { once, repeatable };
// Whether the help text lists an option; a hidden one is accepted all the same.
enum class Visibility { listed, hidden };

struct OptionSpec {
  OptionId id;
  std::string_view short_name;  // one letter, or empty
  std::string_view long_name;   // empty for an option with a short name only
  std::string_view hint;        // empty for an option without argument
  Occurrence occurrence = Occurrence::once;
  Visibility visibility = Visibility::listed;
  std::string_view description;

  bool takes_argument() const { return !hint.empty(); }
  // How messages about repetition name it: the long name, else the letter.
  std::string_view display_name() const { return long_name.empty() ? short_name : long_name; }
};

const std::array<OptionSpec, kOptionCount>& option_table();

inline const OptionSpec& option_spec(OptionId id) {
  return option_table()[static_cast<std::size_t>(id)];
}

}  // namespace suite
