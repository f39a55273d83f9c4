// The report format and listing that the settings ask for.
#pragma once

#include <memory>

#include "options.hpp"
#include "pretty_report.hpp"
#include "report_format.hpp"
#include "terminal.hpp"

namespace suite {

std::unique_ptr<ReportFormat> make_run_report(FormatChoice format, Terminal& terminal,
                                              const ConsoleReportSettings& settings);
std::unique_ptr<ReportFormat> make_listing_report(FormatChoice format, Terminal& terminal);

}  // namespace suite
