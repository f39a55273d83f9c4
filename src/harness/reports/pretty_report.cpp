/*
 * Writes one result line per case, then the collected blocks and the summary. Without concurrency
 * the name goes out when a case starts and the verdict is added when it finishes. With concurrency
 * both wait for case_finished, because a line left open by one case would be continued by another.
 */
#include "harness/reports/pretty_report.hpp"

#include <string>

#include "harness/reports/format_time.hpp"

namespace suite {

void PrettyReport::write_name_text(const CaseDescriptor& d) {
  std::string text = "test " + std::string(d.name);
  // An ignored case gets no suffix. Otherwise the first match wins, so an expected failure takes
  // precedence over compile fail, and that over a compile-only case.
  if (!d.ignore) {
    if (d.failure_expectation.kind != FailureExpectation::Kind::none)
      text += " - should fail";
    else if (d.compile_fail)
      text += " - compile fail";
    else if (d.no_run)
      text += " - compile";
  }
  terminal_.write(text + " ... ");
  // The line is still open, so without a flush the name might not be visible while the case runs.
  terminal_.flush();
}

// Dereferences time_options, so it may be called only when they are set; case_finished checks that
// first.
void PrettyReport::write_time_suffix(const CaseDescriptor& d, Duration exec_time) {
  const std::string suffix = " <" + seconds_fixed(exec_time, 3) + "s>";
  const TimeThreshold threshold = settings_.time_options->threshold_for(d.kind);
  // Critical is tested before warn, since a time beyond both must be red. The limits are
  // inclusive: with warn at 500 ms and critical at 1000 ms, 1000 is red, 999 yellow and 499 plain.
  if (settings_.colour && exec_time >= threshold.critical) {
    write_coloured(terminal_, settings_.colour, Colour::red, suffix);
  } else if (settings_.colour && exec_time >= threshold.warn) {
    write_coloured(terminal_, settings_.colour, Colour::yellow, suffix);
  } else {
    terminal_.write(suffix);
  }
}

void PrettyReport::run_started(std::size_t count, std::optional<std::uint64_t> seed) {
  write_run_line(terminal_, count, seed);
}

void PrettyReport::case_started(const CaseDescriptor& descriptor) {
  if (!settings_.concurrent) write_name_text(descriptor);
}

void PrettyReport::case_still_running(const CaseDescriptor& descriptor) {
  write_still_running(terminal_, descriptor);
}

void PrettyReport::case_finished(const CompletedCase& done) {
  const CaseDescriptor& d = done.descriptor;
  if (settings_.concurrent) write_name_text(d);
  using Kind = CaseOutcome::Kind;
  const bool colour = settings_.colour;
  switch (done.outcome.kind) {
    case Kind::passed:
      write_coloured(terminal_, colour, Colour::green, "ok");
      break;
    case Kind::failed:
    case Kind::failed_with_message:
      write_coloured(terminal_, colour, Colour::red, "FAILED");
      break;
    case Kind::ignored:
      write_coloured(terminal_, colour, Colour::yellow,
                     d.ignore_message ? "ignored, " + std::string(*d.ignore_message) : "ignored");
      break;
    case Kind::time_limit_exceeded:
      write_coloured(terminal_, colour, Colour::red, "FAILED (time limit exceeded)");
      break;
  }
  // Needs both the time options and a measured time; either one missing leaves the line ending at
  // the verdict.
  if (settings_.time_options && done.exec_time) write_time_suffix(d, *done.exec_time);
  terminal_.write("\n");
  terminal_.flush();
}

void PrettyReport::run_finished(const RunTally& tally) {
  // The successes block appears whenever output is requested, even with no entries, whereas empty
  // failure lists below are skipped. The summary is written last in each case.
  if (settings_.show_output) write_results_block(terminal_, "successes", tally.non_failures);
  if (!tally.passed_as_a_whole()) {
    if (!tally.failures.empty()) write_results_block(terminal_, "failures", tally.failures);
    if (!tally.time_failures.empty()) {
      write_results_block(terminal_, "failures (time limit exceeded)", tally.time_failures);
    }
  }
  write_summary(terminal_, settings_.colour, tally);
}

}  // namespace suite
