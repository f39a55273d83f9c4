/*
 * Turns the raw argument vector into run options, a help request or a rejection. The arguments are
 * scanned first, then help is answered, and only then does a SettingsDerivation run its steps one
 * after another over one shared set of options. The step for -Z comes first because later steps
 * test the flag it sets. Each step fills in its part of the options or returns a rejection, which
 * ends the parse. Environment variables are read through the caller's context, so a test can
 * supply its own lookup.
 */
#include "harness/options/options.hpp"

#include <span>

#include "harness/cases/source_pos.hpp"
#include "harness/options/decimal.hpp"
#include "harness/options/help_text.hpp"
#include "harness/options/option_scan.hpp"
#include "harness/options/time_settings.hpp"
#include "platform/dirs.hpp"
#include "platform/environment.hpp"
#include "platform/thread.hpp"

namespace suite {
namespace {

// Each step of deriving the settings either succeeds or gives what ends the parse.
using StepResult = std::optional<Rejection>;

// `kind` is "flag", "option" or "format".
Rejection unstable_only(std::string_view name, std::string_view kind) {
  return Rejection::command_line("The \"" + std::string(name) + "\" " + std::string(kind) +
                                 " is only accepted on a pre-release build with -Z "
                                 "unstable-options (on this build, with "
                                 "SUITE_UNSTABLE_OVERRIDE set in the environment)");
}

// Boolean variables are on when present with any value but "0".
bool switched_on(const std::optional<std::string>& value) {
  // An empty value counts as on too: unset and "0" give false, while "", "1" and "false" give
  // true.
  return value && *value != "0";
}

// Turns the scanned arguments into settings, in a fixed order: the first rejection wins,
// so the unstable-mode checks come before any value check.
class SettingsDerivation {
 public:
  // Both arguments are held by reference and must outlive this object; parse_options meets that by
  // using it within a single expression.
  SettingsDerivation(const ScannedArguments& scanned, const ParseContext& context)
      : scanned_(scanned), context_(context) {}

  // The settings, or the first rejection; never help.
  ParseResult derive() {
    // The array order is the order in which rejections win. With both a bad --color and a bad
    // --format, the color step runs first and its message is the one returned. unstable_mode must
    // stay at the front, since the steps after it read unstable_.
    for (StepResult (SettingsDerivation::*step)() :
         {&SettingsDerivation::unstable_mode, &SettingsDerivation::unstable_flags,
          &SettingsDerivation::time_reporting, &SettingsDerivation::shuffle,
          &SettingsDerivation::shuffle_seed, &SettingsDerivation::plain_flags,
          &SettingsDerivation::ignored_mode, &SettingsDerivation::capture,
          &SettingsDerivation::test_threads, &SettingsDerivation::color,
          &SettingsDerivation::format}) {
      // An empty StepResult is false and lets the loop go on to the next step.
      if (StepResult rejection = (this->*step)()) return std::move(*rejection);
    }
    // Moves the options out, so derive() is good for one call per object.
    return std::move(options_);
  }

 private:
  bool given(OptionId id) const { return scanned_.given(id); }

  // Rejects an option that only the unstable mode accepts.
  StepResult unstable_option(OptionId id, std::string_view kind) const {
    // Relies on unstable_mode() having run: before that, unstable_ is false and every given option
    // passed here would be refused. The message uses the long name, whichever spelling was typed.
    if (given(id) && !unstable_) return unstable_only(option_spec(id).long_name, kind);
    return std::nullopt;
  }

  // Without -Z this succeeds and leaves unstable_ false. With it, the environment is checked
  // before the value, so an unknown -Z value without the override variable gets the message about
  // the build.
  StepResult unstable_mode() {
    const std::string* value = scanned_.value(OptionId::unstable);
    if (value == nullptr) return std::nullopt;
    // Presence alone counts here, unlike switched_on(): a value of "0" permits the mode as well.
    if (!context_.get_env("SUITE_UNSTABLE_OVERRIDE")) {
      // Names the variable that permits the mode: this refusal is where a user needs it.
      return Rejection::command_line(
          "the option `Z` is only accepted on a pre-release build; set "
          "SUITE_UNSTABLE_OVERRIDE in the environment to accept it on this one");
    }
    if (*value != "unstable-options") return Rejection::command_line("Unrecognized option to `Z`");
    unstable_ = true;
    return std::nullopt;
  }

  StepResult unstable_flags() {
    // All three are checked before any is stored, and the list order decides which is named when
    // several are given without the unstable mode.
    for (OptionId id :
         {OptionId::force_run_in_process, OptionId::exclude_should_panic, OptionId::fail_fast}) {
      if (StepResult rejection = unstable_option(id, "flag")) return rejection;
    }
    options_.force_run_in_process = given(OptionId::force_run_in_process);
    options_.exclude_must_fail = given(OptionId::exclude_should_panic);
    options_.fail_fast = given(OptionId::fail_fast);
    return std::nullopt;
  }

  StepResult time_reporting() {
    for (OptionId id : {OptionId::report_time, OptionId::ensure_time}) {
      if (StepResult rejection = unstable_option(id, "flag")) return rejection;
    }
    // The threshold variables are read only when one of the two options is given, so a malformed
    // one cannot stop an ordinary run. Either option fills time_options; --ensure-time also sets
    // the flag inside it.
    if (given(OptionId::report_time) || given(OptionId::ensure_time)) {
      auto time = read_time_options(given(OptionId::ensure_time), context_.get_env);
      if (auto* malformed = std::get_if<Rejection>(&time)) return std::move(*malformed);
      options_.time_options = std::get<TimeOptions>(time);
    }
    return std::nullopt;
  }

  StepResult shuffle() {
    if (StepResult rejection = unstable_option(OptionId::shuffle, "flag")) return rejection;
    // Outside the unstable mode SUITE_TEST_SHUFFLE is ignored without a message, whereas the
    // --shuffle option is refused above. With the option given, the variable is not looked up.
    if (unstable_) {
      options_.shuffle =
          given(OptionId::shuffle) || switched_on(context_.get_env("SUITE_TEST_SHUFFLE"));
    }
    return std::nullopt;
  }

  StepResult shuffle_seed() {
    if (StepResult rejection = unstable_option(OptionId::shuffle_seed, "option")) {
      return rejection;
    }
    // The option takes precedence over the variable, which is then not read, so a malformed
    // variable goes unnoticed. Both must be unsigned decimals, but a bad option rejects the
    // command line while a bad variable is a malformed setting carrying a source position.
    if (const std::string* value = scanned_.value(OptionId::shuffle_seed)) {
      auto seed = parse_unsigned_decimal(*value);
      if (const auto* reason = std::get_if<Rejection>(&seed)) {
        return Rejection::command_line(
            "argument for --shuffle-seed must be a number (error: " + reason->message + ")");
      }
      options_.shuffle_seed = std::get<std::uint64_t>(seed);
    } else if (unstable_) {
      // Reached only in the unstable mode without --shuffle-seed. An unset variable leaves
      // shuffle_seed empty; setting a seed by either route does not turn shuffling on in this
      // step.
      const char* variable = "SUITE_TEST_SHUFFLE_SEED";
      if (const std::optional<std::string> text = context_.get_env(variable)) {
        auto seed = parse_unsigned_decimal(*text);
        if (std::holds_alternative<Rejection>(seed)) {
          return Rejection::malformed_setting(
              SUITE_HERE, std::string(variable) + " is `" + *text + "`, should be a number.");
        }
        options_.shuffle_seed = std::get<std::uint64_t>(seed);
      }
    }
    return std::nullopt;
  }

  // These settings need no validation, so the step cannot reject.
  StepResult plain_flags() {
    options_.exact = given(OptionId::exact);
    options_.list = given(OptionId::list);
    options_.skip = scanned_.values(OptionId::skip);
    options_.bench = given(OptionId::bench);
    // Cases run unless --bench stands alone: neither option gives true, --bench gives false,
    // --bench with --test gives true.
    options_.run_cases = !options_.bench || given(OptionId::test);
    if (const std::string* path = scanned_.value(OptionId::logfile)) {
      options_.logfile = *path;
      // Collected as data rather than printed, because parsing itself writes nothing.
      options_.warnings.emplace_back("warning: `--logfile` is deprecated");
    }
    options_.show_output = given(OptionId::show_output);
    options_.filters = scanned_.filters;
    return std::nullopt;
  }

  StepResult ignored_mode() {
    const bool include = given(OptionId::include_ignored);
    const bool only = given(OptionId::ignored);
    if (include && only) {
      return Rejection::command_line(
          "the options --include-ignored and --ignored are mutually exclusive");
    }
    // Both being set was refused above, so the order of the two tests does not matter.
    options_.ignored_mode = include ? IgnoredMode::include_ignored
                            : only  ? IgnoredMode::only_ignored
                                    : IgnoredMode::skip_ignored;
    return std::nullopt;
  }

  StepResult capture() {
    // Two spellings of the option and the environment variable are joined by or: a variable set to
    // "0" cannot undo an option that was given.
    options_.no_capture = given(OptionId::no_capture) || given(OptionId::nocapture) ||
                          switched_on(context_.get_env("SUITE_TEST_NOCAPTURE"));
    options_.evidence = {
        .transcripts = switched_on(context_.get_env("SUITE_TOOL_TRANSCRIPT")),
        .keep_directories = switched_on(context_.get_env("SUITE_KEEP_FAILED_HOMES"))};
    return std::nullopt;
  }

  StepResult test_threads() {
    // Without the option test_threads stays empty, which tells read_start_settings() to try the
    // environment and then the processor count.
    const std::string* value = scanned_.value(OptionId::test_threads);
    if (value == nullptr) return std::nullopt;
    auto count = parse_unsigned_decimal(*value);
    if (const auto* reason = std::get_if<Rejection>(&count)) {
      return Rejection::command_line(
          "argument for --test-threads must be a number > 0 (error: " + reason->message + ")");
    }
    // Zero parses as a valid number, so it needs its own check; this keeps the rule that
    // test_threads is never 0.
    if (std::get<std::uint64_t>(count) == 0) {
      return Rejection::command_line("argument for --test-threads must not be 0");
    }
    options_.test_threads = std::get<std::uint64_t>(count);
    return std::nullopt;
  }

  StepResult color() {
    const std::string* value = scanned_.value(OptionId::color);
    // The three words are compared exactly, so "Always" is rejected. Leaving the option out means
    // the same as "auto".
    if (value == nullptr || *value == "auto") {
      options_.color = ColorChoice::auto_detect;
    } else if (*value == "always") {
      options_.color = ColorChoice::always;
    } else if (*value == "never") {
      options_.color = ColorChoice::never;
    } else {
      return Rejection::command_line("argument for --color must be auto, always, or never (was " +
                                     *value + ")");
    }
    return std::nullopt;
  }

  StepResult format() {
    const std::string* value = scanned_.value(OptionId::format);
    if (value == nullptr) {
      // --quiet matters only when --format is absent: --quiet alone gives terse, but --quiet with
      // --format pretty gives pretty.
      options_.format = given(OptionId::quiet) ? FormatChoice::terse : FormatChoice::pretty;
    } else if (*value == "pretty") {
      options_.format = FormatChoice::pretty;
    } else if (*value == "terse") {
      options_.format = FormatChoice::terse;
    } else if (*value == "json" || *value == "junit") {
      // The two formats limited to the unstable mode are checked by value, since --format itself
      // is open to all. The rejected value is named in the message, as in: The "json" format is
      // only accepted on a pre-release build.
      if (!unstable_) return unstable_only(*value, "format");
      options_.format = *value == "json" ? FormatChoice::json : FormatChoice::junit;
    } else {
      return Rejection::command_line(
          "argument for --format must be pretty, terse, json or junit (was " + *value + ")");
    }
    return std::nullopt;
  }

  const ScannedArguments& scanned_;
  const ParseContext& context_;
  // Set by unstable_mode() alone, after both the override variable and the -Z value have been
  // accepted.
  bool unstable_ = false;
  RunOptions options_;
};

}  // namespace

// An empty vector is accepted: the program name becomes "..." and there is nothing to scan. With
// only the program path, subspan(1) yields an empty span as well.
ParseResult parse_options(const std::vector<std::string>& args, const ParseContext& context) {
  // The program path only shows in the usage line of the help text.
  const std::string program = args.empty() ? std::string("...") : args.front();
  const auto scan =
      scan_arguments(args.empty() ? std::span<const std::string>() : std::span(args).subspan(1));
  // Scanning errors come before the help check, so arguments the scanner refuses are rejected even
  // when --help is among them.
  if (const auto* rejection = std::get_if<Rejection>(&scan)) return *rejection;
  const auto& scanned = std::get<ScannedArguments>(scan);

  // Help wins over every other setting, even an invalid one.
  if (scanned.given(OptionId::help)) return HelpRequested{help_text(program)};
  // A malformed value or variable can surface only from here on, which is why help has to be
  // answered first.
  return SettingsDerivation(scanned, context).derive();
}

const ParseContext& process_context() {
  // Built once, on first use, and shared by later callers. The lambdas call the platform each time
  // they are invoked, so nothing read is cached here.
  static const ParseContext kProcess{
      .get_env = [](const std::string& name) { return platform::get_env(name); },
      .logical_processors = [] { return platform::logical_processors(); },
      .user_profile_directory = [] { return platform::user_profile_directory(); }};
  return kProcess;
}

}  // namespace suite
