// One invocation of the tool under test, built step by step and run to completion.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "driver/tool_output.hpp"
#include "platform/process.hpp"
#include "platform/result.hpp"

namespace driver {

// After the tool has ended, its pipes are read for at most this long: a process it left
// behind may hold them open for ever.
inline constexpr std::chrono::milliseconds kDrainAfterExit{2000};

// The longest a run to completion may take: far beyond any working tool (as long as a
// case may run before its warning), so only a tool that never ends meets it.
inline constexpr std::chrono::seconds kRunLimit{60};

// The error of a run still going at `limit`, which was then ended with its group:
// "still running after <limit> s, so it was ended".
std::error_code still_running_at(std::chrono::seconds limit);

// The input of a run that writes nothing to the tool: its input pipe, if it has one, is
// closed at once, so the tool reads the end of its input.
inline constexpr std::optional<std::string_view> kNoInput;

// Waits for the child's output and end, at most until `limit` from now; a child still
// running then is ended with its group and gives still_running_at(limit). A wait that
// fails (a child stopped by the terminal) ends it at once, with the wait's error.
RunResult finish_run(platform::Child& child, std::optional<std::string_view> input,
                     std::chrono::seconds limit);

class ToolCommand {
 public:
  explicit ToolCommand(std::string program) { request_.program = std::move(program); }

  ToolCommand& arg(std::string argument);
  ToolCommand& set_env(std::string name, std::string value);
  // The tool then sees no such variable, whatever the suite's own environment holds.
  ToolCommand& remove_env(std::string name);
  // Replaces a previous input; an empty input differs from none only in that it is written.
  ToolCommand& stdin_bytes(std::string bytes);

  // Starts the tool on new pipes, feeds the input, reads both outputs at once and waits,
  // at most kRunLimit.
  RunResult run() const;

 private:
  RunResult run_unrecorded() const;

  platform::SpawnRequest request_;
  std::optional<std::string> input_;
};

// The environment every run gets: HOME and USERPROFILE are the sandbox home, QMR_HOME its
// .qmr directory.
std::vector<platform::EnvChange> home_environment(const std::filesystem::path& home);

// A command for the tool under test with the three home variables set.
ToolCommand tool_command(const std::filesystem::path& home);

}  // namespace driver
