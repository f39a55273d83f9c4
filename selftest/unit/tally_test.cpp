/*
 * Checks that a run's tally turns the outcomes recorded in it into one verdict, with one row for
 * each outcome tried.
 */
#include "harness/cases/tally.hpp"

#include <gtest/gtest.h>

namespace {

// The outcome is the only thing that varies; the name is a fixed filler.
suite::CompletedCase completed(suite::CaseOutcome outcome) {
  suite::CompletedCase done;
  done.descriptor.name = "a_case";
  done.outcome = std::move(outcome);
  return done;
}

// The run's verdict is the tally's: every kind of failure fails it, nothing else does.
struct VerdictCase {
  suite::CaseOutcome outcome;
  bool passed_as_a_whole;
};

class TallyVerdict : public testing::TestWithParam<VerdictCase> {};

// A passing case is recorded first, so a failing row also shows that an earlier pass can't
// outweigh a failure.
TEST_P(TallyVerdict, FollowsTheOutcomesItCounted) {
  suite::RunTally tally;
  tally.record(completed(suite::CaseOutcome::passed()));
  tally.record(completed(GetParam().outcome));
  EXPECT_EQ(tally.passed_as_a_whole(), GetParam().passed_as_a_whole);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, TallyVerdict,
    testing::Values(VerdictCase{suite::CaseOutcome::passed(), true},
                    VerdictCase{suite::CaseOutcome::ignored(), true},
                    VerdictCase{suite::CaseOutcome::failed(), false},
                    VerdictCase{suite::CaseOutcome::failed_with("a note"), false},
                    VerdictCase{{suite::CaseOutcome::Kind::time_limit_exceeded, {}}, false}));

}  // namespace
