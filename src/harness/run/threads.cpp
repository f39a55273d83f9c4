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
        if (name) {
          set_current_thread_name_for_reports(*name);
          platform::set_current_thread_name(*name);
        }
        // A failed check ends this thread only; its report has been written already.
        try {
          body();
        } catch (const CheckFailure&) {
        } catch (const std::exception& e) {
          write_failure_report(SUITE_HERE, e.what());
        }
      });
}

}  // namespace suite
