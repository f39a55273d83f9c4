#include "background_run.hpp"

#include <thread>

#include "checks.hpp"
#include "driver/tool_path.hpp"

namespace driver {

platform::Result<std::optional<std::int32_t>> BackgroundRun::poll_exit() {
  const platform::Result<std::optional<platform::ExitStatus>> status = child_.try_wait();
  if (!status) return status.error();
  if (status.value()) return std::optional<std::int32_t>(status.value()->code);
  return std::optional<std::int32_t>();
}

platform::Result<std::optional<std::int32_t>> BackgroundRun::exit_within(
    std::chrono::steady_clock::duration window, std::chrono::milliseconds interval) {
  const auto deadline = std::chrono::steady_clock::now() + window;
  while (std::chrono::steady_clock::now() < deadline) {
    platform::Result<std::optional<std::int32_t>> look = poll_exit();
    if (!look || look.value()) return look;
    std::this_thread::sleep_for(interval);
  }
  // Still going: ended here, and what the kill and the wait say changes nothing of that.
  (void)kill();
  (void)wait();
  return std::optional<std::int32_t>();
}

platform::Result<std::int32_t> BackgroundRun::wait() {
  const platform::Result<platform::ExitStatus> status = child_.wait();
  if (!status) return status.error();
  return status.value().code;
}

RunResult BackgroundRun::wait_for_output() && {
  return finish_run(child_, kNoInput, kBackgroundRunLimit);
}

Checked<BackgroundRun> start_background_tool(const std::filesystem::path& home,
                                             const std::vector<std::string>& arguments) {
  const platform::SpawnRequest request{.program = kZarnExePath,
                                       .arguments = arguments,
                                       .environment = home_environment(home),
                                       .inherit_stdin = true};
  platform::Result<platform::Child> child = platform::Child::spawn(request);
  if (!child) return child.error();
  return BackgroundRun(std::move(child).value());
}

platform::Pipe BackgroundRun::expect_stdout(suite::SourcePos pos, const std::string& message) {
  platform::Pipe out = take_stdout();
  check_that(out.is_open(), pos, message);
  return out;
}

void sleep_ms(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace driver
