#include "harness/run/threads.hpp"

#include "harness/run/capture.hpp"
#include "harness/run/failure.hpp"

namespace suite {

platform::Result<platform::Thread> spawn_thread(std::function<void()> body,
                                                ThreadSettings settings) {
  // The thread-start hook: the new thread writes where its starter writes.
  std::shared_ptr<CaseOutputBuffer> inherited = capture_enabled() ? capture_target() : nullptr;
  return platform::Thread::start(
      settings.stack_size,
      [body = std::move(body), name = std::move(settings.name), inherited = std::move(inherited)] {
        set_capture_target(inherited);
        // A name is for reports only: a thread that cannot have it (memory running out)
        // still does its work.
        try {
          if (name) {
            set_current_thread_name_for_reports(*name);
            platform::set_current_thread_name(*name);
          }
        } catch (...) {
        }
        // A failed check ends this thread only; its report has been written already.
        try {
          body();
        } catch (const CheckFailure&) {
        } catch (const std::exception& e) {
          try {
            write_failure_report(SUITE_HERE, e.what());
          } catch (...) {
            // Out of memory for the report as well: the thread ends all the same.
          }
        }
      });
}

}  // namespace suite
