// The JUnit XML report: results are kept and written as one single-line document at the end.
#pragma once

#include <string>
#include <vector>

#include "harness/reports/report_format.hpp"
#include "harness/terminal/terminal.hpp"

namespace suite {

// The classname and name a case gets in the document, by its kind.
struct JunitNames {
  std::string class_name;
  std::string case_name;
};
JunitNames junit_names(const CaseDescriptor& descriptor);

class JunitReport : public ReportFormat {
 public:
  JunitReport(Terminal& terminal, PassedOutput passed_output)
      : terminal_(terminal), passed_output_(passed_output) {}

  void run_started(std::size_t count, std::optional<std::uint64_t> seed) override;
  void case_finished(const CompletedCase& done) override;
  void run_finished(const RunTally& tally) override;

 private:
  struct StoredResult {
    CaseDescriptor descriptor;
    CaseOutcome outcome;
    Duration duration;  // zero when the case has no execution time
    std::string output;
  };

  Terminal& terminal_;
  PassedOutput passed_output_;
  std::vector<StoredResult> results_;  // in arrival order
};

}  // namespace suite
