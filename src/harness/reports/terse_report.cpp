/*
 * Prints a one-character mark for each passed or ignored case and a whole line for each failure,
 * then ends the run with the result blocks and the summary. run_started must come first, since it
 * sets the total that progress lines show. reported_ counts every finished case, while column_
 * counts only the marks on the open line and decides when to close it.
 */
#include "harness/reports/terse_report.hpp"

#include <string>

namespace suite {

void TerseReport::write_mark(Colour colour, std::string_view mark) {
  write_coloured(terminal_, settings_.colour, colour, mark);
  ++reported_;
  // In a run of 200 cases without failures, the 87th mark closes its line with " 87/200".
  if (++column_ == kMarksPerLine) write_progress_line();
}

void TerseReport::write_progress_line() {
  std::string line = " ";
  line.append(std::to_string(reported_)).append("/").append(std::to_string(total_)).append("\n");
  terminal_.write(line);
  terminal_.flush();
  column_ = 0;
}

void TerseReport::run_started(std::size_t count, std::optional<std::uint64_t> seed) {
  total_ = count;
  write_run_line(terminal_, count, seed);
}

void TerseReport::case_still_running(const CaseDescriptor& descriptor) {
  write_still_running(terminal_, descriptor);
}

void TerseReport::case_finished(const CompletedCase& done) {
  switch (done.outcome.kind) {
    case CaseOutcome::Kind::passed:
      write_mark(Colour::green, ".");
      return;
    case CaseOutcome::Kind::ignored:
      write_mark(Colour::yellow, "i");
      return;
    case CaseOutcome::Kind::failed:
    case CaseOutcome::Kind::failed_with_message:
    case CaseOutcome::Kind::time_limit_exceeded:
      break;
  }
  // A failure gets a line of its own; the marks before it are closed off first.
  if (column_ != 0) write_progress_line();
  // column_ stays at 0 here: with three passes and then a failure out of ten, " 3/10" closes the
  // marks, and the next progress count includes the failure.
  ++reported_;
  terminal_.write(std::string(done.descriptor.name) + " --- ");
  write_coloured(terminal_, settings_.colour, Colour::red, "FAILED");
  terminal_.write("\n");
  terminal_.flush();
}

void TerseReport::run_finished(const RunTally& tally) {
  if (settings_.show_output) write_results_block(terminal_, "successes", tally.non_failures);
  // Time-limit failures are listed nowhere here: with only those, the block has no names.
  if (!tally.passed_as_a_whole()) write_results_block(terminal_, "failures", tally.failures);
  write_summary(terminal_, settings_.colour, tally);
  // A run of a single ignored case also shows its reason, if it has one.
  if (tally.total == 1 && tally.ignored == 1 && tally.ignored_cases.size() == 1) {
    const CaseDescriptor& only = tally.ignored_cases.front();
    if (only.ignore_message) {
      terminal_.write("test: " + std::string(only.name) +
                      ", ignore_message: " + std::string(*only.ignore_message) + "\n\n");
      terminal_.flush();
    }
  }
}

}  // namespace suite
