/*
 * Runs a function on a POSIX thread and reports thread and process facts. start() hands a
 * heap-held body through pthread_create to run_body, which frees it after the call. join() waits
 * for the thread, while destroying or overwriting an unjoined Thread detaches it, so it runs on.
 */
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "platform/thread.hpp"

namespace platform {

std::uint64_t current_thread_id() {
  return static_cast<std::uint64_t>(::syscall(SYS_gettid));
}
std::uint32_t current_process_id() {
  return static_cast<std::uint32_t>(::getpid());
}
unsigned logical_processors() {
  return std::thread::hardware_concurrency();
}

void set_current_thread_name(const std::string& name) {
  // The kernel keeps at most 15 bytes of a thread's name.
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

struct Thread::State {
  pthread_t handle{};
};

namespace {

void* run_body(void* raw) {
  // The thread owns its body, so a detached thread needs nothing of its starter.
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
  (*body)();
  return nullptr;
}

}  // namespace

Thread::Thread() = default;
Thread::Thread(Thread&& other) noexcept = default;
Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // Overwriting the handle without detaching would leave the old thread's resources unreclaimed
    // after it ends.
    if (joinable()) ::pthread_detach(state_->handle);
    state_ = std::move(other.state_);
  }
  return *this;
}

Thread::~Thread() {
  if (joinable()) ::pthread_detach(state_->handle);
}

Result<Thread> Thread::start(std::size_t stack_size, std::function<void()> body) {
  auto state = std::make_unique<State>();
  auto owned_body = std::make_unique<std::function<void()>>(std::move(body));
  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  // Zero keeps the default size; a smaller size than the minimum is raised, as
  // pthread_attr_setstacksize would refuse it.
  if (stack_size != 0) {
    const std::size_t minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    ::pthread_attr_setstacksize(&attributes, stack_size < minimum ? minimum : stack_size);
  }
  const int result = ::pthread_create(&state->handle, &attributes, run_body, owned_body.get());
  ::pthread_attr_destroy(&attributes);
  // pthread_create returns its error instead of setting errno; owned_body still frees the body
  // here, since no thread took it.
  if (result != 0) return std::error_code(result, std::generic_category());
  (void)owned_body.release();
  Thread thread;
  thread.state_ = std::move(state);
  return thread;
}

void Thread::join() {
  if (!joinable()) return;
  ::pthread_join(state_->handle, nullptr);
  // Keeps the destructor from detaching a handle already joined.
  state_.reset();
}

}  // namespace platform
