/*
 * Picks the ReportFormat implementation for a run or a listing from the requested format. Each
 * call creates a new object that the caller owns. The terminal must outlive it, since reports such
 * as JsonReport keep a reference.
 */
#include "harness/reports/report_factory.hpp"

#include "harness/reports/json_report.hpp"
#include "harness/reports/junit_report.hpp"
#include "harness/reports/listing.hpp"
#include "harness/reports/pretty_report.hpp"
#include "harness/reports/terse_report.hpp"

namespace suite {

std::unique_ptr<ReportFormat> make_run_report(FormatChoice format, Terminal& terminal,
                                              const ConsoleReportSettings& settings) {
  // The machine-readable reports take only this choice from the settings; the console reports
  // receive them whole.
  const PassedOutput passed_output =
      settings.show_output ? PassedOutput::shown : PassedOutput::omitted;
  switch (format) {
    case FormatChoice::terse:
      return std::make_unique<TerseReport>(terminal, settings);
    // The machine-readable formats never write colour, whatever the settings say.
    case FormatChoice::json:
      return std::make_unique<JsonReport>(terminal, passed_output);
    case FormatChoice::junit:
      return std::make_unique<JunitReport>(terminal, passed_output);
    // Leaves the switch for the return below, which also gives a value outside the enumerators a
    // usable report.
    case FormatChoice::pretty:
      break;
  }
  return std::make_unique<PrettyReport>(terminal, settings);
}

std::unique_ptr<ReportFormat> make_listing_report(FormatChoice format, Terminal& terminal) {
  switch (format) {
    case FormatChoice::json:
      // A listing has no finished cases, so the passed-output choice has no effect here.
      return std::make_unique<JsonReport>(terminal, PassedOutput::omitted);
    case FormatChoice::terse:
      return std::make_unique<ConsoleListing>(terminal, ListingForm::terse);
    // JUnit has no listing of its own.
    case FormatChoice::junit:
    case FormatChoice::pretty:
      break;
  }
  return std::make_unique<ConsoleListing>(terminal, ListingForm::pretty);
}

}  // namespace suite
