#include "background_run.hpp"

#include <thread>

#include "checks.hpp"
#include "driver/tool_path.hpp"

namespace driver {
std::optional<platform::Pipe> BackgroundRun::take_stdout() {
  if (stdout_taken_) return std::nullopt;
  stdout_taken_ = true;
  return std::move(child_.stdout_pipe());
}

std::optional<platform::Pipe> BackgroundRun::take_stderr() {
  if (stderr_taken_) return std::nullopt;
  stderr_taken_ = true;
  return std::move(child_.stderr_pipe());
}

std::variant<std::monostate, std::int32_t, std::error_code> BackgroundRun::poll_exit() {
  std::error_code error;
  const std::optional<platform::ExitStatus> status = child_.try_wait(error);
  if (error) return error;
  if (status) return status->code;
  return std::monostate{};
}

std::variant<std::monostate, std::int32_t, std::error_code> BackgroundRun::exit_within(
    std::chrono::steady_clock::duration window, std::chrono::milliseconds interval) {
  const auto deadline = std::chrono::steady_clock::now() + window;
  while (std::chrono::steady_clock::now() < deadline) {
    auto look = poll_exit();
    if (!std::holds_alternative<std::monostate>(look)) return look;
    std::this_thread::sleep_for(interval);
  }
  std::error_code ignored;
  kill(ignored);
  (void)wait(ignored);
  return std::monostate{};
}

RunResult BackgroundRun::wait_for_output() && {
  return finish_run(child_, kNoInput, kBackgroundRunLimit);
}

std::variant<BackgroundRun, std::error_code> start_background_tool(
    const std::filesystem::path& home, const std::vector<std::string>& arguments) {
  const platform::SpawnRequest request{.program = kZarnExePath,
                                       .arguments = arguments,
                                       .environment = home_environment(home),
                                       .inherit_stdin = true};
  std::error_code error;
  std::optional<platform::Child> child = platform::Child::spawn(request, error);
  if (!child) return error;
  return BackgroundRun(std::move(*child));
}

BackgroundRun expect_started(std::variant<BackgroundRun, std::error_code> started,
                             suite::SourcePos pos, std::string_view text) {
  if (auto* error = std::get_if<std::error_code>(&started)) fail_run(*error, pos, text);
  return std::get<BackgroundRun>(std::move(started));
}

void sleep_ms(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace driver
