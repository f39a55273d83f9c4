// What the two console formats, one line per case and one mark per case, share: their
// settings, the run line, the long-running warning, the results blocks and the summary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "harness/cases/report_choices.hpp"
#include "harness/reports/report_format.hpp"
#include "harness/terminal/terminal.hpp"

namespace suite {

struct ConsoleReportSettings {
  bool colour = false;
  bool concurrent = false;  // more than one worker: result lines are written whole
  bool show_output = false;
  std::optional<TimeOptions> time_options;
};

void write_run_line(Terminal& terminal, std::size_t count, std::optional<std::uint64_t> seed);
void write_still_running(Terminal& terminal, const CaseDescriptor& descriptor);
// The block headed `heading` over `results`: output blocks in arrival order, then names sorted.
void write_results_block(Terminal& terminal, std::string_view heading,
                         const std::vector<CaseResult>& results);
// "\ntest result: ", the tally's verdict, the counts and the time, two line feeds.
void write_summary(Terminal& terminal, bool colour, const RunTally& tally);

}  // namespace suite
