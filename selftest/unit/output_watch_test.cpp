// Watching a background run over time: its output as it arrives, and its end within a
// window of time.
#include "driver/output_watch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <system_error>
#include <variant>

#include "driver/background_run.hpp"

namespace {

using std::chrono::milliseconds;

driver::BackgroundRun background_shell(const std::string& script) {
  platform::Result<platform::Child> child = platform::Child::spawn({.program = "/bin/sh",
                                                                    .arguments = {"-c", script},
                                                                    .environment = {},
                                                                    .inherit_stdin = false});
  if (!child) throw std::system_error(child.error());
  return driver::BackgroundRun(std::move(child).value(), nullptr);
}

// Far longer than any of these scripts needs, even on a loaded machine.
constexpr auto kAmpleWindow = std::chrono::seconds(30);

driver::OutputWatch watch(driver::BackgroundRun& run) {
  platform::Result<driver::OutputWatch> started =
      driver::OutputWatch::start(run.take_stdout(), run.take_stderr());
  if (!started) throw std::system_error(started.error());
  return std::move(started).value();
}

TEST(BackgroundRunExitWithin, GivesTheCodeOfARunThatEnds) {
  driver::BackgroundRun run = background_shell("exit 3");
  const auto ended = run.exit_within(kAmpleWindow, milliseconds(10));
  ASSERT_TRUE(ended && ended.value());
  EXPECT_EQ(*ended.value(), 3);
}

// Giving up on a run ends it: nothing of it goes on once the window has closed.
TEST(BackgroundRunExitWithin, EndsARunStillGoingWhenTheWindowCloses) {
  driver::BackgroundRun run = background_shell("exec sleep 60");
  const auto ended = run.exit_within(milliseconds(200), milliseconds(50));
  ASSERT_TRUE(ended) << ended.error().message();
  EXPECT_FALSE(ended.value());
  const auto after = run.poll_exit();
  ASSERT_TRUE(after && after.value()) << "the run is still going";
  EXPECT_EQ(*after.value(), -1);  // ended by a signal
}

TEST(OutputWatch, GivesWholeLinesAfterTheRunHasEnded) {
  driver::BackgroundRun run = background_shell("printf 'one\\r\\ntwo\\nthree'");
  driver::OutputWatch output = watch(run);
  const auto ended = run.exit_within(kAmpleWindow, milliseconds(10));
  ASSERT_TRUE(ended && ended.value());
  ASSERT_EQ(*ended.value(), 0);
  EXPECT_EQ(output.snapshot_after_exit(), "one\ntwo\nthree\n");
}

// A run that writes far more to standard error than a pipe holds still ends: the watch
// reads and drops it.
TEST(OutputWatch, ReadsStandardErrorSoTheRunNeverBlocks) {
  driver::BackgroundRun run = background_shell("head -c 4194304 /dev/zero >&2; echo done");
  driver::OutputWatch output = watch(run);
  const auto ended = run.exit_within(kAmpleWindow, milliseconds(10));
  ASSERT_TRUE(ended && ended.value()) << "blocked on its standard error";
  EXPECT_EQ(*ended.value(), 0);
  EXPECT_EQ(output.snapshot_after_exit(), "done\n");
}

// The text so far while the run goes on: only lines that have ended.
TEST(OutputWatch, SnapshotsHoldOnlyEndedLines) {
  driver::BackgroundRun run = background_shell("printf 'ready\\npart'; exec sleep 60");
  driver::OutputWatch output = watch(run);
  const auto deadline = std::chrono::steady_clock::now() + kAmpleWindow;
  while (output.snapshot().empty() && std::chrono::steady_clock::now() < deadline)
    driver::sleep_ms(10);
  EXPECT_EQ(output.snapshot(), "ready\n");
}

}  // namespace
