// A run of the tool under test that goes on while the scenario continues.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/checked.hpp"
#include "driver/output_watch.hpp"
#include "driver/tool_command.hpp"
#include "driver/transcript.hpp"
#include "harness/cases/source_pos.hpp"
#include "platform/process.hpp"
#include "platform/result.hpp"

namespace driver {

// The longest a scenario waits for a background run to end by itself: far beyond what
// any working tool needs, so only a tool that never ends meets it.
inline constexpr std::chrono::seconds kBackgroundRunLimit{30};

// The run and everything it started are ended when it is destroyed, so nothing of it
// outlives the scenario that started it (nor writes into a home removed after it).
class BackgroundRun {
 public:
  // `record`: its entry in the case's transcript, if there is one.
  BackgroundRun(platform::Child child, std::shared_ptr<RunRecord> record)
      : child_(std::move(child)), record_(std::move(record)) {}
  BackgroundRun(BackgroundRun&&) noexcept = default;
  BackgroundRun& operator=(BackgroundRun&&) noexcept = default;
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;
  // Ends the run with everything it started. A recorded run still going is handed to the
  // end of its case instead (suite::at_case_end): when the runner ends the case as failed,
  // the run's transcript entry then says it was still running, with what it had printed.
  ~BackgroundRun();

  // Hand the standard output or error pipe over; an empty pipe when it was taken already.
  platform::Pipe take_stdout();
  platform::Pipe take_stderr();
  // The standard output pipe, which must still be there; otherwise the message alone.
  platform::Pipe expect_stdout(suite::SourcePos pos, const std::string& message);
  // The scenario reads the run's output itself while it goes on: a line reader copies
  // `out` (its standard output) for the scenario to look at, and its standard error is
  // read and dropped. The case's transcript shows each line the reader took in, with the
  // moment it came.
  Checked<OutputWatch> watch_output(platform::Pipe out);
  // Looks without waiting: the exit code once ended, nothing while running.
  platform::Result<std::optional<std::int32_t>> poll_exit();
  // Looks `interval` apart until the run is seen ended, starting no look once `window`
  // has passed: the exit code, or the error of a look. A run still going at every look
  // is killed and waited for (both results dropped), and the result is nothing.
  platform::Result<std::optional<std::int32_t>> exit_within(
      std::chrono::steady_clock::duration window, std::chrono::milliseconds interval);
  platform::Result<void> kill() { return child_.kill(); }
  // Blocks until the run has ended: its exit code.
  platform::Result<std::int32_t> wait();

  // Reads both pipes to their ends at once, then waits for the process. A run still going
  // after kBackgroundRunLimit is ended and gives still_running_at(kBackgroundRunLimit).
  RunResult wait_for_output() &&;

 private:
  // Notes an end the scenario saw.
  void seen_ended(std::int32_t code);

  platform::Child child_;
  std::shared_ptr<RunRecord> record_;
};

// Starts the tool with the home variables set, stdout and stderr on new pipes and the
// suite's own standard input.
Checked<BackgroundRun> start_background_tool(const std::filesystem::path& home,
                                             const std::vector<std::string>& arguments);

// Pauses the calling thread.
void sleep_ms(int milliseconds);

// How long a scenario waits, after its head start, for the perch a background poller makes
// itself: far beyond what a working tool needs on a loaded machine.
inline constexpr std::chrono::seconds kPerchReadyLimit{5};

// Looks for `path` every 10 ms until it exists or `limit` has passed. It orders the steps
// after it, never judges: what the tool did is for them to check.
void wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds limit);

}  // namespace driver
