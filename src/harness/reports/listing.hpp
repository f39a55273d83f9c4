// The listing of --list in its console forms: one line per selected case.
#pragma once

#include "harness/reports/report_format.hpp"
#include "harness/terminal/terminal.hpp"

namespace suite {

// The terse form writes the case lines only; the pretty form ends with the count line.
enum class ListingForm { pretty, terse };

class ConsoleListing : public ReportFormat {
 public:
  ConsoleListing(Terminal& terminal, ListingForm form) : terminal_(terminal), form_(form) {}

  void case_discovered(const CaseDescriptor& descriptor) override;
  void discovery_finished(const DiscoveryTally& tally) override;
  void case_finished(const CompletedCase& /*done*/) override {}
  void run_finished(const RunTally&) override {}

 private:
  Terminal& terminal_;
  ListingForm form_;
};

}  // namespace suite
