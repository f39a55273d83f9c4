#include "harness/run/run_suite.hpp"

#include <cstdlib>

#include "harness/options/run_settings.hpp"
#include "harness/options/selection.hpp"
#include "harness/reports/log_file.hpp"
#include "harness/reports/report_factory.hpp"
#include "harness/run/capture.hpp"
#include "harness/run/exit_cleanup.hpp"
#include "harness/run/failure.hpp"
#include "harness/run/fatal_guard.hpp"
#include "harness/run/kept_directories.hpp"
#include "harness/run/run_loop.hpp"
#include "harness/run/shuffle_seed.hpp"
#include "platform/console.hpp"
#include "platform/descendants.hpp"
#include "platform/error_text.hpp"
#include "platform/launch_state.hpp"
#include "platform/termination.hpp"

namespace suite {
namespace {

[[noreturn]] void exit_with_output_error(std::string_view description) {
  (void)platform::write_stderr("error: io error when listing tests: " + std::string(description) +
                               "\n");
  exit_after_clean_up(101);
}

// A rejected command line gives "error: " and the message; a malformed setting is a
// failure of the runner at the position where it was read.
[[noreturn]] void exit_rejected(const Rejection& rejection) {
  if (rejection.setting_read_at) runner_failure(*rejection.setting_read_at, rejection.message);
  (void)platform::write_stderr("error: " + rejection.message + "\n");
  std::_Exit(101);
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
bool run_cases(const RunOptions& options, CaseTable table, const ParseContext& context,
               const CaseSupport& support) {
  Parsed<StartSettings> read = read_start_settings(options, context);
  if (const Rejection* rejection = std::get_if<Rejection>(&read)) exit_rejected(*rejection);
  const StartSettings& start_settings = std::get<StartSettings>(read);
  const std::size_t workers = start_settings.workers;
  ConsoleReportSettings report_settings;
  const bool json_or_junit =
      options.format == FormatChoice::json || options.format == FormatChoice::junit;
  report_settings.colour = !json_or_junit && use_colour(options);
  report_settings.concurrent = workers > 1;
  report_settings.show_output = options.show_output;
  report_settings.time_options = options.time_options;
  const std::unique_ptr<Terminal> terminal =
      report_settings.colour ? make_stdout_terminal(read_terminal_settings(context))
                             : make_plain_stdout_terminal();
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
  loop.case_settings = {.capture = !options.no_capture,
                        .evidence = options.evidence,
                        .time_options = options.time_options};
  loop.stack_size = start_settings.case_stack_size.value_or(kDefaultCaseStackSize);
  if (support.before_first_case != nullptr && loop.run_cases && !selection.cases.empty())
    support.before_first_case();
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
  report->run_finished(tally);
  return tally.passed_as_a_whole();
}

}  // namespace

int run_suite(const std::vector<std::string>& args, CaseTable table, const CaseSupport& support) {
  // Before anything is opened: a stream closed at the start stays an error. Should that
  // fail, the run goes on as it would have without this call: there is nothing to undo,
  // and the stream it concerns may be the very one a warning would go to.
  (void)platform::keep_closed_standard_streams_closed();
  // What the launcher left must not change what a result means.
  platform::undo_launcher_leftovers();
  platform::ignore_broken_pipe_signal();
  const ParseContext& context = process_context();
  set_backtrace_form(read_backtrace_form(context));
  ParseResult parsed = parse_options(args, context);
  if (const HelpRequested* help = std::get_if<HelpRequested>(&parsed)) {
    if (const platform::Result<void> written = platform::write_stdout(help->text); !written) {
      exit_with_output_error(platform::describe_error(written.error()));
    }
    return 0;
  }
  if (const Rejection* rejection = std::get_if<Rejection>(&parsed)) exit_rejected(*rejection);
  const RunOptions& options = std::get<RunOptions>(parsed);
  // A warning that cannot be written is no reason to stop the run.
  for (const std::string& warning : options.warnings)
    (void)platform::write_stdout(warning);
  try {
    if (options.list) {
      list_cases(options, table);
      return 0;
    }
    // Whatever a tool does to the terminal is undone as the run ends.
    platform::remember_terminal_modes();
    clean_up_on_termination_request(support.directories);
    // A tool's daemon comes back to the suite, which ends it with its case.
    platform::keep_descendants();
    const bool capture = !options.no_capture;
    if (capture) {
      install_fatal_failure_guard();
      set_capture_enabled(true);
    }
    const bool ok = run_cases(options, table, context, support);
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
