#include "harness/run/exit_cleanup.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/console.hpp"
#include "platform/dirs.hpp"
#include "platform/error_text.hpp"
#include "platform/launch_state.hpp"
#include "platform/process.hpp"
#include "platform/termination.hpp"

namespace suite {
namespace {

using Clock = std::chrono::steady_clock;

// With their child processes ended, cases finish at once; one that does not is not waited for
// longer than this, and its directory is removed under it.
constexpr auto kCasesFinishWithin = std::chrono::seconds(2);
constexpr auto kLookAgainAfter = std::chrono::milliseconds(20);

// Memory taken when the run starts and given back as the last clean-up begins: a run that
// has used up its memory (a limit on its address space) still ends its child processes, removes its
// directories and names what stays.
constexpr std::size_t kCleanUpReserve = std::size_t{1} << 20;
std::atomic<char*> g_clean_up_reserve{nullptr};

// Set once before the first case starts, read by the last clean-up without allocating.
constinit std::string_view g_directory_name = DirectoryNames{}.one;

// Writes a path on standard error without converting it, where the system's paths are
// bytes; elsewhere (UTF-16 on Windows) a conversion would need memory, and it says only
// what the path is.
template <typename Path>
void write_path_as_it_is(const Path& path) {
  if constexpr (std::is_same_v<typename Path::value_type, char>) {
    (void)platform::write_stderr(path.native());
  } else {
    (void)platform::write_stderr("a ");
    (void)platform::write_stderr(g_directory_name);
  }
}

// The line that names a directory the last removal left, made without allocating when
// memory has run out: the path where the system's paths are bytes, and no reason.
void report_leftover_without_memory(const platform::OwnedLeftover& left) noexcept {
  try {
    (void)platform::write_stderr("warning: could not remove ");
    write_path_as_it_is(left.directory);
    (void)platform::write_stderr(": out of memory to tell why\n");
  } catch (...) {
    // Standard error itself needs memory here: nothing more can be said.
  }
}

// Names on standard error, once each, the directories that even the last removal left.
void report_leftovers(const std::vector<platform::OwnedLeftover>& leftovers) noexcept {
  for (const platform::OwnedLeftover& left : leftovers) {
    try {
      std::string line = "warning: could not remove " + left.directory.string() + ": ";
      if (!left.first.path.empty() && left.first.path != left.directory)
        line += left.first.path.string() + ": ";
      line += platform::describe_error(left.first.reason) + "\n";
      (void)platform::write_stderr(line);
    } catch (...) {
      report_leftover_without_memory(left);
    }
  }
}

// For a thread that must do nothing more while another one ends the process.
[[noreturn]] void wait_for_the_end() noexcept {
  for (;;)
    std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

void clean_up_for_exit() noexcept {
  static std::atomic<bool> claimed{false};
  if (claimed.exchange(true)) wait_for_the_end();
  delete[] g_clean_up_reserve.exchange(nullptr);
  platform::stop_making_owned_directories();
  const Clock::time_point give_up = Clock::now() + kCasesFinishWithin;
  platform::end_all_children();
  // A case may start a process between two looks; each look ends what is there.
  while (platform::owned_directory_count() > 0 && Clock::now() < give_up) {
    std::this_thread::sleep_for(kLookAgainAfter);
    platform::end_all_children();
  }
  platform::end_all_children();
  platform::restore_terminal_modes();
  report_leftovers(platform::remove_all_owned_directories());
}

void exit_after_clean_up(int status) noexcept {
  clean_up_for_exit();
  std::_Exit(status);
}

void clean_up_on_termination_request(DirectoryNames names) {
  g_directory_name = names.one;
  g_clean_up_reserve.store(new (std::nothrow) char[kCleanUpReserve]);
  const platform::Result<void> watching =
      platform::clean_up_on_termination_request(clean_up_for_exit);
  if (!watching) {
    // The run goes on; the user learns that an interrupt will not clean up after it.
    (void)platform::write_stderr(
        "warning: an interrupt, termination or hang-up request will end the run without "
        "removing its " +
        std::string(names.several) + ": " + platform::describe_error(watching.error()) + "\n");
  }
}

void stop_here_once_interrupted() noexcept {
  if (platform::termination_requested()) wait_for_the_end();
}

}  // namespace suite
