#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

platform::Child shell(const std::string& script, std::vector<platform::EnvChange> env = {},
                      bool inherit_stdin = false) {
  std::error_code error;
  auto child =
      platform::Child::spawn({"/bin/sh", {"-c", script}, std::move(env), inherit_stdin}, error);
  EXPECT_FALSE(error) << error.message();
  return std::move(*child);
}

platform::Child::Output communicate(platform::Child& child,
                                    std::optional<std::string_view> input = {}) {
  return child.communicate(input, Clock::time_point::max(), std::chrono::milliseconds(500));
}

TEST(Process, FeedsInputAndReadsBothStreams) {
  platform::Child child = shell("cat; echo err >&2; exit 7");
  const auto output = communicate(child, std::string_view("hello\n"));
  std::error_code error;
  EXPECT_EQ(child.wait(error).code, 7);
  EXPECT_EQ(output.out, "hello\n");
  EXPECT_EQ(output.err, "err\n");
}

TEST(Process, WithoutInputTheChildReadsEndOfInput) {
  platform::Child child = shell("cat; echo done");
  EXPECT_EQ(communicate(child).out, "done\n");
}

TEST(Process, ExitBySignalIsMinusOne) {
  platform::Child child = shell("kill -9 $$");
  communicate(child);
  std::error_code error;
  EXPECT_EQ(child.wait(error).code, -1);
}

TEST(Process, ProgramThatCannotStartGivesTheSystemError) {
  std::error_code error;
  auto child = platform::Child::spawn({"/nonexistent/zarn", {}, {}, false}, error);
  EXPECT_FALSE(child.has_value());
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_NE(platform::describe_error(error).find("(os error 2, kind: not found)"),
            std::string::npos);
}

TEST(Process, EnvironmentChangesApplyInOrder) {
  ::setenv("SUITE_PROCESS_TEST_VAR", "inherited", 1);
  platform::Child child = shell("echo \"[$SUITE_PROCESS_TEST_VAR][${SUITE_NEW-unset}][$HOME]\"",
                                {{"SUITE_PROCESS_TEST_VAR", std::nullopt},
                                 {"SUITE_NEW", "x"},
                                 {"SUITE_NEW", std::nullopt},
                                 {"HOME", "/sandbox"}});
  EXPECT_EQ(communicate(child).out, "[][unset][/sandbox]\n");
}

TEST(Process, ManyBytesOnOneStreamDoNotStall) {
  platform::Child child = shell("head -c 8388608 /dev/zero");
  const auto output = communicate(child);
  EXPECT_EQ(output.out.size(), 8388608u);
  EXPECT_TRUE(output.err.empty());
}

TEST(Process, ChildClosingItsInputEarlyIsNoError) {
  platform::Child child = shell("exec 0<&-; echo closed");
  const std::string big(4 << 20, 'x');
  EXPECT_EQ(communicate(child, big).out, "closed\n");
}

TEST(Process, ALeftoverProcessHoldingThePipeIsReadOnlyBriefly) {
  platform::Child child = shell("sleep 30 & echo parent");
  const auto start = Clock::now();
  const auto output = communicate(child);
  EXPECT_EQ(output.out, "parent\n");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

TEST(Process, DeadlineLeavesTheProcessRunning) {
  platform::Child child = shell("sleep 30");
  const auto output = child.communicate(std::nullopt, Clock::now() + std::chrono::milliseconds(100),
                                        std::chrono::milliseconds(100));
  EXPECT_TRUE(output.timed_out);
  std::error_code error;
  EXPECT_FALSE(child.try_wait(error).has_value());
  child.kill(error);
  EXPECT_EQ(child.wait(error).code, -1);
}

TEST(Process, RunsOnTwoThreadsNeverHoldEachOthersPipes) {
  // A long run started at the same moment must not keep the short run's pipes open.
  for (int round = 0; round < 20; ++round) {
    std::optional<platform::Child> long_run;
    std::thread starter([&] { long_run = shell("sleep 5"); });
    platform::Child short_run = shell("echo quick");
    starter.join();
    const auto start = Clock::now();
    EXPECT_EQ(communicate(short_run).out, "quick\n");
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(400));
    std::error_code error;
    long_run->kill(error);
    long_run->wait(error);
  }
}

}  // namespace

namespace {

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

TEST(Process, ThousandsOfRunsLeakNoDescriptor) {
  const std::size_t before = open_descriptors();
  for (int i = 0; i < 1000; ++i) {
    std::error_code error;
    auto child = platform::Child::spawn({"/bin/true", {}, {}, false}, error);
    ASSERT_TRUE(child.has_value()) << error.message();
    communicate(*child, std::string_view("input"));
    child->wait(error);
  }
  // Runs whose program cannot start must not leak their pipes either.
  for (int i = 0; i < 200; ++i) {
    std::error_code error;
    EXPECT_FALSE(platform::Child::spawn({"/nonexistent", {}, {}, false}, error).has_value());
  }
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
