/*
 * Any run format gets the one-line-per-case report, while a listing only tells terse from the
 * rest; the caller owns the returned object.
 */
#include "report_factory.hpp"

#include "listing.hpp"

namespace suite {

std::unique_ptr<ReportFormat> make_run_report(FormatChoice /*format*/, Terminal& terminal,
                                              const ConsoleReportSettings& settings) {
  return std::make_unique<PrettyReport>(terminal, settings);
}

std::unique_ptr<ReportFormat> make_listing_report(FormatChoice format, Terminal& terminal) {
  return std::make_unique<ConsoleListing>(terminal, format == FormatChoice::terse);
}

}  // namespace suite
