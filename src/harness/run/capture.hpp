// Capture of what a case prints, and the name each thread shows in failure reports.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace suite {

// A case's printed output; the case thread and every thread it starts append to it.
class CaseOutputBuffer : public std::enable_shared_from_this<CaseOutputBuffer> {
 public:
  void append(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    bytes_.append(bytes);
  }
  std::string copy() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  mutable std::mutex mutex_;
  std::string bytes_;
};

// The calling thread's capture target, or null when it prints to the console. Whoever
// sets a target keeps it alive while it is set: the thread keeps only a plain pointer,
// since a per-thread object with a destructor costs an allocation in every thread that
// can fail under a memory limit, and the C library then ends the process.
std::shared_ptr<CaseOutputBuffer> capture_target();
void set_capture_target(const std::shared_ptr<CaseOutputBuffer>& buffer);

// Capture is switched on for the whole process before the first case starts (the
// thread-start hook then passes a thread's target on to the threads it starts).
bool capture_enabled();
void set_capture_enabled(bool on);

// Prints to the calling thread's capture target, else to standard output / error.
void print_out(std::string_view text);
void print_err(std::string_view text);

// The name failure reports show for the calling thread: the case's name on a case
// thread, "main" on the coordinating thread, "<unnamed>" on a thread without a name.
// The name is not copied: it must outlive the thread's reports, as the target does.
const std::string& current_thread_name();
void set_current_thread_name_for_reports(const std::string& name);

}  // namespace suite
