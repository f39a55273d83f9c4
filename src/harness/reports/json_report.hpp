// The JSON event stream: one JSON object per line for every operation of a run or listing.
#pragma once

#include "harness/reports/report_format.hpp"
#include "harness/terminal/terminal.hpp"

namespace suite {

class JsonReport : public ReportFormat {
 public:
  JsonReport(Terminal& terminal, PassedOutput passed_output)
      : terminal_(terminal), passed_output_(passed_output) {}

  void discovery_started() override;
  void case_discovered(const CaseDescriptor& descriptor) override;
  void discovery_finished(const DiscoveryTally& tally) override;

  void run_started(std::size_t count, std::optional<std::uint64_t> seed) override;
  void case_started(const CaseDescriptor& descriptor) override;
  void case_still_running(const CaseDescriptor& descriptor) override;
  void case_finished(const CompletedCase& done) override;
  void run_finished(const RunTally& tally) override;

 private:
  // One event: the object's members between "{ " and " }", written with one write.
  void write_event(const std::string& members);

  Terminal& terminal_;
  PassedOutput passed_output_;
};

}  // namespace suite
