/*
 * Resolves settings that are put off until they are needed, each reader taking its variables from
 * the given context. Worker count follows a fixed precedence from option to variable to processor
 * count, and a bad value there is the one thing that can be rejected. The other readers fall back
 * quietly when a variable is missing or unusable.
 */
#include "harness/options/run_settings.hpp"

#include <cstdint>
#include <string>

#include "harness/cases/source_pos.hpp"
#include "harness/options/decimal.hpp"
#include "harness/terminal/terminfo/lookup.hpp"

namespace suite {

BacktraceForm read_backtrace_form(const ParseContext& context) {
  const std::optional<std::string> value = context.get_env("SUITE_BACKTRACE");
  // An empty value is neither unset nor "0", so it selects the short form.
  if (!value || *value == "0") return BacktraceForm::off;
  return *value == "full" ? BacktraceForm::full : BacktraceForm::short_form;
}

Parsed<StartSettings> read_start_settings(const RunOptions& options, const ParseContext& context) {
  StartSettings settings;
  // The parser has already refused 0. When the option is present the variable is not read, so a
  // malformed SUITE_TEST_THREADS does no harm.
  if (options.test_threads) {
    settings.workers = static_cast<std::size_t>(*options.test_threads);
  } else if (std::optional<std::string> value = context.get_env("SUITE_TEST_THREADS")) {
    const auto parsed = parse_unsigned_decimal(*value);
    const std::uint64_t* count = std::get_if<std::uint64_t>(&parsed);
    if (count == nullptr || *count == 0) {
      return Rejection::malformed_setting(
          SUITE_HERE, "SUITE_TEST_THREADS is `" + *value + "`, should be a positive integer.");
    }
    settings.workers = static_cast<std::size_t>(*count);
  } else {
    const unsigned processors = context.logical_processors();
    // A count of 0 means unknown, and one worker keeps the run able to proceed.
    settings.workers = processors == 0 ? 1 : processors;
  }
  if (std::optional<std::string> value = context.get_env("SUITE_MIN_STACK")) {
    const auto parsed = parse_unsigned_decimal(*value);
    // A value that does not parse is dropped without a rejection, leaving case_stack_size empty;
    // "0" does parse and is stored as 0.
    if (const std::uint64_t* bytes = std::get_if<std::uint64_t>(&parsed)) {
      settings.case_stack_size = static_cast<std::size_t>(*bytes);
    }
  }
  return settings;
}

terminfo::DescriptionSettings read_terminal_settings(const ParseContext& context) {
  terminfo::DescriptionSettings settings;
  settings.term = context.get_env("TERM");
  if (!settings.term) return settings;  // nothing else matters without TERM
  settings.lookup.terminfo = context.get_env("TERMINFO");
  settings.lookup.terminfo_dirs = context.get_env("TERMINFO_DIRS");
  // The home directory is worked out only when TERMINFO_DIRS is unset; an empty value still counts
  // as set if the lookup returns it.
  if (!settings.lookup.terminfo_dirs) {
    settings.lookup.home =
        terminfo::terminfo_home(context.get_env("USERPROFILE"), context.user_profile_directory());
  }
  settings.msyscon = context.get_env("MSYSCON");
  return settings;
}

}  // namespace suite
