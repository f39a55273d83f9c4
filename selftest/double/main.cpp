// zarn_double: zarn's commands in the world of the test double, and the faults of a whole
// run, which act before the command starts or after it has ended.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "faults.hpp"
#include "faulty_console.hpp"
#include "faulty_decisions.hpp"
#include "faulty_store.hpp"
#include "process.hpp"
#include "zarn/cli.hpp"
#include "zarn/os.hpp"
#include "zarn/standard_console.hpp"

namespace {

// A broken tool that floods its output: 8 MiB on standard output, nothing on error.
int flood_standard_output(zarn::Console& console) {
  const std::string line(1023, 'x');
  for (int i = 0; i < 8 * 1024; ++i)
    console.say(zarn::Stream::out, zarn::LineKind::usage, line);
  return zarn::exit_code_after_output(console, 0);
}

// A broken tool caught in a print loop: writes until its output closes.
int flood_standard_output_without_end(zarn::Console& console) {
  const std::string line(1023, 'y');
  for (;;) {
    console.say(zarn::Stream::out, zarn::LineKind::usage, line);
    try {
      console.flush();
    } catch (const zarn::CommandError&) {
      return 0;
    }
  }
}

// A process left behind by a broken tool: keeps the inherited standard output open.
int hold_standard_output() {
  std::freopen(zarn::os::null_device(), "wb", stderr);
  std::this_thread::sleep_for(std::chrono::seconds(30));
  return 0;
}

// A process left behind by a broken tool that holds none of the run's pipes.
int linger() {
  std::freopen(zarn::os::null_device(), "rb", stdin);
  std::freopen(zarn::os::null_device(), "wb", stdout);
  std::freopen(zarn::os::null_device(), "wb", stderr);
  std::this_thread::sleep_for(std::chrono::seconds(90));
  return 0;
}

// A tool that disappears from its place after its `runs`-th run in a home: each run counts
// itself in a file of the home, and the run that reaches the count renames the executable
// away, so the next start fails wherever it is made. Tests give this a copy of its own.
void vanish_after(std::uintmax_t runs) {
  const std::optional<std::filesystem::path> home = zarn::os::home_directory();
  if (!home) return;
  const std::filesystem::path counter = *home / ".zarn_double_runs";
  std::ofstream(counter, std::ios::binary | std::ios::app) << '.';
  std::error_code error;
  if (std::filesystem::file_size(counter, error) != runs) return;
  const std::filesystem::path self = zarn_double::executable_path();
  std::filesystem::rename(self, std::filesystem::path(self) += ".vanished", error);
}

// The daemon a broken tool leaves behind: it writes into its home for 90 s, and makes the
// home again should it have gone.
int haunt_home() {
  const std::optional<std::filesystem::path> home = zarn::os::home_directory();
  for (int i = 0; home && i < 90 * 50; ++i) {
    std::error_code ignored;
    std::filesystem::create_directories(*home, ignored);
    std::ofstream(*home / ".zarn_double_daemon", std::ios::binary) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using zarn_double::Fault, zarn_double::fault;
  zarn::os::prepare_standard_streams();
  zarn::os::report_failed_writes_as_errors();
  zarn::StandardConsole real;
  zarn_double::RunState run;
  zarn_double::FaultyConsole console(real, run);
  const zarn::StoreMaker faulty_store = [&run](const std::filesystem::path& zarnery) {
    return std::make_unique<zarn_double::FaultyStore>(zarnery, run);
  };
  if (fault(Fault::exit_3_holding_descriptor_7) && zarn_double::holds_descriptor(7)) return 3;
  if (fault(Fault::hold_stdout)) return hold_standard_output();
  if (fault(Fault::linger)) return linger();
  if (fault(Fault::daemon)) return haunt_home();
  if (fault(Fault::never_exits))
    for (;;)
      std::this_thread::sleep_for(std::chrono::hours(1));
  if (fault(Fault::abort)) std::abort();
  if (fault(Fault::close_stdin)) std::freopen(zarn::os::null_device(), "rb", stdin);
  if (fault(Fault::stdout_grandchild))
    zarn_double::start_detached_copy("ZARN_DOUBLE_FAULT", "hold_stdout");
  if (fault(Fault::leave_process_behind))
    zarn_double::start_detached_copy("ZARN_DOUBLE_FAULT", "linger");
  if (fault(Fault::flood_stdout)) return flood_standard_output(real);
  if (fault(Fault::flood_stdout_endless)) return flood_standard_output_without_end(real);
  if (fault(Fault::signal_parent)) zarn_double::signal_parent();
  if (fault(Fault::run_script)) zarn_double::run_script("ZARN_DOUBLE_SCRIPT");
  if (fault(Fault::vanish_after_1_run)) vanish_after(1);
  if (fault(Fault::vanish_after_2_runs)) vanish_after(2);
  if (fault(Fault::vanish_after_3_runs)) vanish_after(3);
  const int exit_code = zarn::run_command_line(
      console, faulty_store, zarn_double::faulty_decisions(), zarn::os::arguments(argc, argv));
  if (fault(Fault::signal_own_group)) zarn_double::signal_own_group();
  return exit_code;
}
