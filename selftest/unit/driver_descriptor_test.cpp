// The driver's own paths to the tool, each run many times: no pipe may stay open in the
// suite after a run, whether the run ended by itself, was read by a line reader or was
// ended by the scenario.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

#include "driver/background_run.hpp"
#include "driver/sandbox_home.hpp"
#include "driver/tool_command.hpp"
#include "posix_test_support.hpp"

namespace {

using posix_test::open_descriptors;

driver::BackgroundRun started(const driver::SandboxHome& home,
                              const std::vector<std::string>& arguments) {
  platform::Result<driver::BackgroundRun> start =
      driver::start_background_tool(home.path(), arguments);
  if (!start) throw std::system_error(start.error());
  return std::move(start).value();
}

TEST(DriverDescriptors, ToolRunsInEveryFormLeakNoDescriptor) {
  driver::Checked<driver::SandboxHome> made = driver::new_home();
  ASSERT_TRUE(made) << made.error().message();
  const driver::SandboxHome home = std::move(made).value();
  // A live perch for the poller to wait on.
  const std::filesystem::path perch = home.path() / ".qmr/zarnery/waiter";
  ASSERT_TRUE(driver::make_directory_tree(perch / "inbox"));
  ASSERT_TRUE(driver::write_file(perch / "ready", ""));
  ASSERT_TRUE(driver::write_file(perch / "info.json", driver::perch_info("waiter")));
  const std::size_t before = open_descriptors();
  for (int i = 0; i < 60; ++i) {
    const driver::RunResult listed = driver::tool_command(home.path()).arg("list").run();
    ASSERT_TRUE(listed.has_value());
    // With input written to the tool, and with a program that cannot start.
    (void)driver::tool_command(home.path()).arg("deliver").arg("nobody").stdin_bytes("x").run();
    EXPECT_FALSE(driver::ToolCommand(home.path().string() + "/no-such-tool").run().has_value());
  }
  for (int i = 0; i < 30; ++i) {
    // Ended by itself and read to the end.
    const driver::RunResult listed = started(home, {"list"}).wait_for_output();
    ASSERT_TRUE(listed.has_value());
    // Its standard output handed to a reader, then ended by the scenario.
    driver::BackgroundRun poller = started(home, {"poll", "waiter", "--once"});
    const platform::Pipe out = poller.take_stdout();
    (void)poller.kill();
    (void)poller.wait();
  }
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
