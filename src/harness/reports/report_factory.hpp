// The report format and listing that the settings ask for.
#pragma once

#include <memory>

#include "harness/cases/report_choices.hpp"
#include "harness/reports/console_pieces.hpp"
#include "harness/reports/report_format.hpp"
#include "harness/terminal/terminal.hpp"

namespace suite {

std::unique_ptr<ReportFormat> make_run_report(FormatChoice format, Terminal& terminal,
                                              const ConsoleReportSettings& settings);
std::unique_ptr<ReportFormat> make_listing_report(FormatChoice format, Terminal& terminal);

}  // namespace suite
