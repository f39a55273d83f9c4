// What a case made learns how the case ended from the runner, once it has the outcome:
// a sandbox home is kept or removed by the case's outcome, whether or not an exception was
// in flight when its owner ended.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "driver/sandbox_home.hpp"
#include "harness/run/case_context.hpp"
#include "harness/run/kept_directories.hpp"
#include "harness/run/run_case.hpp"
#include "platform/dirs.hpp"

namespace fs = std::filesystem;

namespace {

fs::path g_home;  // the home the last case made

void make_home_and_let_it_go() {
  driver::Checked<driver::SandboxHome> home = driver::new_home();
  if (!home) throw std::runtime_error(home.error().message());
  g_home = home.value().path();
}

// Fails by the text it returns: nothing is in flight when the home's owner ends.
std::optional<std::string> fails_after_its_home_ended() {
  make_home_and_let_it_go();
  return std::string("failed");
}

// Passes, though its home's owner ends while an exception is in flight.
std::optional<std::string> passes_with_an_exception_in_flight() {
  try {
    const driver::SandboxHome home = std::move(driver::new_home()).value();
    g_home = home.path();
    throw std::runtime_error("caught below");
  } catch (const std::runtime_error&) {
  }
  return std::nullopt;
}

// Passes, too slowly for the run's time limit.
std::optional<std::string> passes_slowly() {
  make_home_and_let_it_go();
  return std::nullopt;
}

std::optional<std::string> fails_by_a_check() {
  make_home_and_let_it_go();
  throw std::runtime_error("a check failed");
}

struct CaseEndCase {
  const char* label;
  suite::CaseFunction function;
  bool keep_directories;
  bool home_kept;
};

void PrintTo(const CaseEndCase& c, std::ostream* os) {
  *os << c.label;
}

class HomeAtCaseEnd : public testing::TestWithParam<CaseEndCase> {};

TEST_P(HomeAtCaseEnd, KeepsAHomeByTheOutcomeTheRunnerGave) {
  suite::CaseDescriptor d;
  d.name = "a_case";
  d.kind = suite::CaseKind::unit;
  d.function = GetParam().function;
  suite::CaseRunSettings settings;
  settings.capture = false;
  settings.evidence.keep_directories = GetParam().keep_directories;
  settings.time_options = suite::TimeOptions{};
  // Only the slow case meets its limit: the others are not timed against one.
  settings.time_options->ensure_time = GetParam().function == passes_slowly;
  settings.time_options->unit = {suite::Duration::zero(), suite::Duration::zero()};
  g_home.clear();
  const suite::CompletedCase done = suite::run_case(0, d, settings);
  ASSERT_FALSE(g_home.empty());
  EXPECT_EQ(fs::exists(g_home), GetParam().home_kept) << done.output;
  if (GetParam().home_kept) {
    suite::release_kept_directories();
    EXPECT_FALSE(platform::remove_tree(g_home).has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HomeAtCaseEnd,
    testing::Values(CaseEndCase{"failed_with_nothing_in_flight", fails_after_its_home_ended, true,
                                true},
                    CaseEndCase{"passed_with_an_exception_in_flight",
                                passes_with_an_exception_in_flight, true, false},
                    CaseEndCase{"time_limit_exceeded", passes_slowly, true, true},
                    CaseEndCase{"failed_without_keeping", fails_by_a_check, false, false}));

// An action handed over outside a case is done at once, as for a case that passed; within
// a case it waits for the runner's outcome, and each is told once.
TEST(CaseContext, TellsEachActionOnceWithTheOutcome) {
  int told_outside = 0;
  suite::at_case_end([&](const suite::CaseEnd& end) { told_outside += end.failed ? 10 : 1; });
  EXPECT_EQ(told_outside, 1);
  int told = 0;
  {
    suite::CaseContext context({.transcripts = true, .keep_directories = false});
    suite::at_case_end([&](const suite::CaseEnd& end) {
      told += end.failed && end.evidence.transcripts ? 1 : 100;
    });
    EXPECT_EQ(told, 0) << "told before the case ended";
    context.end(true);
  }
  EXPECT_EQ(told, 1);
  EXPECT_EQ(suite::current_case(), nullptr);
}

}  // namespace
