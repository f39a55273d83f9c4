/*
 * Sorts a finished case by its outcome into one counter and one list. Both failure kinds and an
 * exceeded time limit raise the same counter, on which the verdict rests.
 */
#include "harness/cases/tally.hpp"

namespace suite {

void RunTally::record(const CompletedCase& done) {
  using Kind = CaseOutcome::Kind;
  switch (done.outcome.kind) {
    case Kind::passed:
      ++passed;
      non_failures.push_back({done.descriptor, done.output});
      break;
    case Kind::failed:
      ++failed;
      failures.push_back({done.descriptor, done.output});
      break;
    case Kind::failed_with_message:
      ++failed;
      // The note follows the output directly; no line feed is put between them here.
      failures.push_back({done.descriptor, done.output + "note: " + done.outcome.message});
      break;
    case Kind::ignored:
      ++ignored;
      ignored_cases.push_back(done.descriptor);
      break;
    case Kind::time_limit_exceeded:
      ++failed;
      time_failures.push_back({done.descriptor, done.output});
      break;
  }
}

}  // namespace suite
