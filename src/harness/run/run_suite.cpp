#include "harness/run/run_suite.hpp"

#include <cstdlib>

#include "harness/options/decimal.hpp"
#include "harness/options/selection.hpp"
#include "harness/reports/log_file.hpp"
#include "harness/reports/report_factory.hpp"
#include "harness/run/capture.hpp"
#include "harness/run/exit_cleanup.hpp"
#include "harness/run/failure.hpp"
#include "harness/run/failure_evidence.hpp"
#include "harness/run/fatal_guard.hpp"
#include "harness/run/run_loop.hpp"
#include "harness/run/shuffle_seed.hpp"
#include "platform/console.hpp"
#include "platform/descendants.hpp"
#include "platform/environment.hpp"
#include "platform/error_text.hpp"
#include "platform/process.hpp"
#include "platform/termination.hpp"
#include "platform/thread.hpp"

namespace suite {
namespace {

[[noreturn]] void exit_with_output_error(std::string_view description) {
  (void)platform::write_stderr("error: io error when listing tests: " + std::string(description) +
                               "\n");
  exit_after_clean_up(101);
}

// SUITE_TEST_THREADS, else the number of logical processors (at least 1).
std::size_t default_worker_count() {
  if (std::optional<std::string> value = platform::get_env("SUITE_TEST_THREADS")) {
    const auto parsed = parse_unsigned_decimal(*value);
    const std::uint64_t* count = std::get_if<std::uint64_t>(&parsed);
    if (count == nullptr || *count == 0) {
      runner_failure(SUITE_HERE,
                     "SUITE_TEST_THREADS is `" + *value + "`, should be a positive integer.");
    }
    return static_cast<std::size_t>(*count);
  }
  const unsigned processors = platform::logical_processors();
  return processors == 0 ? 1 : processors;
}

// SUITE_MIN_STACK when it is a whole number, else 2 MiB.
std::size_t case_stack_size() {
  static const std::size_t kSize = [] {
    if (std::optional<std::string> value = platform::get_env("SUITE_MIN_STACK")) {
      const auto parsed = parse_unsigned_decimal(*value);
      if (const std::uint64_t* bytes = std::get_if<std::uint64_t>(&parsed)) {
        return static_cast<std::size_t>(*bytes);
      }
    }
    return kDefaultCaseStackSize;
  }();
  return kSize;
}

bool use_colour(const RunOptions& options) {
  switch (options.color) {
    case ColorChoice::never:
      return false;
    case ColorChoice::always:
      return true;
    case ColorChoice::auto_detect:
      break;
  }
  return !options.no_capture && platform::stdout_is_terminal();
}

void list_cases(const RunOptions& options, CaseTable table) {
  std::unique_ptr<LogFile> log;
  if (options.logfile) log = std::make_unique<LogFile>(*options.logfile);
  const std::unique_ptr<Terminal> terminal = make_plain_stdout_terminal();
  const std::unique_ptr<ReportFormat> listing = make_listing_report(options.format, *terminal);
  const Selection selection = select_cases(table, options);
  DiscoveryTally tally;
  listing->discovery_started();
  for (const SelectedCase& c : selection.cases) {
    if (log) log->write_listed(c.descriptor);
    listing->case_discovered(c.descriptor);
    ++tally.tests;
    if (c.descriptor.ignore) ++tally.ignored;
  }
  listing->discovery_finished(tally);
}

// Runs the selected cases; true when none failed.
bool run_cases(const RunOptions& options, CaseTable table) {
  const std::size_t workers = options.test_threads ? static_cast<std::size_t>(*options.test_threads)
                                                   : default_worker_count();
  ConsoleReportSettings report_settings;
  const bool json_or_junit =
      options.format == FormatChoice::json || options.format == FormatChoice::junit;
  report_settings.colour = !json_or_junit && use_colour(options);
  report_settings.concurrent = workers > 1;
  report_settings.show_output = options.show_output;
  report_settings.time_options = options.time_options;
  const std::unique_ptr<Terminal> terminal =
      report_settings.colour ? make_stdout_terminal() : make_plain_stdout_terminal();
  const std::unique_ptr<ReportFormat> report =
      make_run_report(options.format, *terminal, report_settings);

  RunTally tally;
  std::unique_ptr<LogFile> log;
  if (options.logfile) log = std::make_unique<LogFile>(*options.logfile);
  const auto start = std::chrono::steady_clock::now();

  Selection selection = select_cases(table, options);
  tally.total = selection.cases.size();
  tally.filtered_out = selection.filtered_out;
  const std::optional<std::uint64_t> seed = shuffle_seed_for(options);
  if (seed) shuffle_cases(selection.cases, *seed);
  stop_here_once_interrupted();
  report->run_started(selection.cases.size(), seed);

  LoopSettings loop;
  loop.workers = workers;
  loop.fail_fast = options.fail_fast;
  loop.run_cases = options.run_cases;
  loop.case_settings = {.capture = !options.no_capture, .time_options = options.time_options};
  loop.stack_size = case_stack_size();
  run_loop(selection.cases, loop, *report, [&](const CompletedCase& done) {
    if (log) log->write_result(done);
    report->case_finished(done);
    tally.record(done);
  });

  tally.exec_time = std::chrono::steady_clock::now() - start;
  if (!options.fail_fast &&
      tally.passed + tally.failed + tally.ignored + tally.measured != tally.total) {
    runner_failure(SUITE_HERE,
                   "internal error: the reported results do not add up to the selected cases");
  }
  stop_here_once_interrupted();
  return report->run_finished(tally);
}

}  // namespace

int run_suite(const std::vector<std::string>& args, CaseTable table) {
  // Before anything is opened: a stream closed at the start stays an error. Should that
  // fail, the run goes on as it would have without this call: there is nothing to undo,
  // and the stream it concerns may be the very one a warning would go to.
  (void)platform::keep_closed_standard_streams_closed();
  platform::ignore_broken_pipe_signal();
  ParseResult parsed = parse_options(args);
  if (const HelpPrinted* help = std::get_if<HelpPrinted>(&parsed)) {
    if (help->write_error) exit_with_output_error(platform::describe_error(help->write_error));
    return 0;
  }
  if (const OptionsError* error = std::get_if<OptionsError>(&parsed)) {
    (void)platform::write_stderr("error: " + error->message + "\n");
    std::_Exit(101);
  }
  if (const MalformedSetting* malformed = std::get_if<MalformedSetting>(&parsed)) {
    runner_failure(malformed->pos, malformed->message);
  }
  const RunOptions& options = std::get<RunOptions>(parsed);
  try {
    if (options.list) {
      list_cases(options, table);
      return 0;
    }
    clean_up_on_termination_request();
    // A tool's daemon comes back to the suite, which ends it with its case.
    platform::keep_descendants();
    const bool capture = !options.no_capture;
    if (capture) {
      install_fatal_failure_guard();
      enable_capture(true);
    }
    set_failure_evidence(
        {.transcripts = options.tool_transcript, .keep_directories = options.keep_failed_homes});
    const bool ok = run_cases(options, table);
    if (capture) remove_fatal_failure_guard();
    release_kept_directories();
    if (!ok) exit_after_clean_up(101);
    // Nothing is left to clean up, but the exit is claimed: an interrupt arriving now
    // waits for it instead of starting a clean-up that the exit would cut short.
    clean_up_for_exit();
    return 0;
  } catch (const OutputError& error) {
    exit_with_output_error(error.what());
  }
}

}  // namespace suite
