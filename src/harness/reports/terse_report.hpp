// The terse report: one mark per case, a line for each failure, then the summary.
#pragma once

#include <cstddef>

#include "harness/reports/console_pieces.hpp"
#include "harness/reports/report_format.hpp"
#include "harness/terminal/terminal.hpp"

namespace suite {

class TerseReport : public ReportFormat {
 public:
  TerseReport(Terminal& terminal, ConsoleReportSettings settings)
      : terminal_(terminal), settings_(settings) {}

  void run_started(std::size_t count, std::optional<std::uint64_t> seed) override;
  void case_still_running(const CaseDescriptor& descriptor) override;
  void case_finished(const CompletedCase& done) override;
  void run_finished(const RunTally& tally) override;

  // A full line holds this many marks, then the count of cases reported so far.
  static constexpr std::size_t kMarksPerLine = 87;

 private:
  void write_mark(Colour colour, std::string_view mark);
  void write_progress_line();

  Terminal& terminal_;
  ConsoleReportSettings settings_;
  std::size_t reported_ = 0;
  std::size_t column_ = 0;
  std::size_t total_ = 0;
};

}  // namespace suite
