// The default report: one line per case, the failures block and the summary.
#pragma once

#include <optional>

#include "options.hpp"
#include "report_format.hpp"
#include "terminal.hpp"

namespace suite {

struct ConsoleReportSettings {
  bool colour = false;
  bool concurrent = false;  // more than one worker: result lines are written whole
  bool show_output = false;
  std::optional<TimeOptions> time_options;
};

class PrettyReport : public ReportFormat {
 public:
  PrettyReport(Terminal& terminal, ConsoleReportSettings settings)
      : terminal_(terminal), settings_(settings) {}

  void run_started(std::size_t count, std::optional<std::uint64_t> seed) override;
  void case_started(const CaseDescriptor& descriptor) override;
  void case_still_running(const CaseDescriptor& descriptor) override;
  void case_finished(const CaseDescriptor& descriptor, const CaseOutcome& outcome,
                     std::optional<Duration> exec_time, std::string_view output,
                     const RunTally& tally) override;
  bool run_finished(const RunTally& tally) override;

 private:
  void write_name_text(const CaseDescriptor& descriptor);
  void write_time_suffix(const CaseDescriptor& descriptor, Duration exec_time);

  Terminal& terminal_;
  ConsoleReportSettings settings_;
};

// Pieces the console formats share.
void write_run_line(Terminal& terminal, std::size_t count, std::optional<std::uint64_t> seed);
void write_still_running(Terminal& terminal, const CaseDescriptor& descriptor);
// The block headed `heading` over `results`: output blocks in arrival order, then names sorted.
void write_results_block(Terminal& terminal, std::string_view heading,
                         const std::vector<CaseResult>& results);
// "\ntest result: ", the verdict, the counts and the time, two line feeds; true when no case
// failed.
bool write_summary(Terminal& terminal, bool colour, const RunTally& tally);

}  // namespace suite
