#include "harness/run/exit_cleanup.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.hpp"
#include "platform/dirs.hpp"
#include "platform/error_text.hpp"
#include "platform/process.hpp"
#include "platform/termination.hpp"

namespace suite {
namespace {

using Clock = std::chrono::steady_clock;

// With their tools ended, cases finish at once; one that does not is not waited for
// longer than this, and its directory is removed under it.
constexpr auto kCasesFinishWithin = std::chrono::seconds(2);
constexpr auto kLookAgainAfter = std::chrono::milliseconds(20);

// Names on standard error, once each, the directories that even the last removal left.
void report_leftovers(const std::vector<platform::OwnedLeftover>& leftovers) noexcept {
  try {
    for (const platform::OwnedLeftover& left : leftovers) {
      std::string line = "warning: could not remove " + left.directory.string() + ": ";
      if (!left.first.path.empty() && left.first.path != left.directory)
        line += left.first.path.string() + ": ";
      line += platform::describe_error(left.first.reason) + "\n";
      (void)platform::write_stderr(line);
    }
  } catch (...) {
    // Out of memory: nothing more can be said.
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
  platform::stop_making_owned_directories();
  const Clock::time_point give_up = Clock::now() + kCasesFinishWithin;
  platform::end_all_children();
  // A case may start a tool between two looks; each look ends what is there.
  while (platform::owned_directory_count() > 0 && Clock::now() < give_up) {
    std::this_thread::sleep_for(kLookAgainAfter);
    platform::end_all_children();
  }
  platform::end_all_children();
  report_leftovers(platform::remove_all_owned_directories());
}

void exit_after_clean_up(int status) noexcept {
  clean_up_for_exit();
  std::_Exit(status);
}

void clean_up_on_termination_request() {
  const platform::Result<void> watching =
      platform::clean_up_on_termination_request(clean_up_for_exit);
  if (!watching) {
    // The run goes on; the user learns that an interrupt will not clean up after it.
    (void)platform::write_stderr(
        "warning: an interrupt, termination or hang-up request will end the run without "
        "removing its sandbox homes: " +
        platform::describe_error(watching.error()) + "\n");
  }
}

void stop_here_once_interrupted() noexcept {
  if (platform::termination_requested()) wait_for_the_end();
}

}  // namespace suite
