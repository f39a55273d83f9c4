// The default report: one line per case, the failures block and the summary.
#pragma once

#include <optional>

#include "harness/reports/console_pieces.hpp"
#include "harness/reports/report_format.hpp"
#include "harness/terminal/terminal.hpp"

namespace suite {

// Prints progress line by line and the collected results at the end. The callbacks share the
// terminal's current line: without concurrency case_started opens it and case_finished completes
// it, so each start needs its finish before the next start.
class PrettyReport : public ReportFormat {
 public:
  PrettyReport(Terminal& terminal, ConsoleReportSettings settings)
      : terminal_(terminal), settings_(settings) {}

  void run_started(std::size_t count, std::optional<std::uint64_t> seed) override;
  void case_started(const CaseDescriptor& descriptor) override;
  void case_still_running(const CaseDescriptor& descriptor) override;
  void case_finished(const CompletedCase& done) override;
  void run_finished(const RunTally& tally) override;

 private:
  void write_name_text(const CaseDescriptor& descriptor);
  void write_time_suffix(const CaseDescriptor& descriptor, Duration exec_time);

  // Borrowed, not owned: the terminal must outlive the report.
  Terminal& terminal_;
  ConsoleReportSettings settings_;
};

}  // namespace suite
