#include <windows.h>

#include "handle.hpp"
#include "platform/thread.hpp"
#include "wide_text.hpp"

namespace platform {

std::uint64_t current_thread_id() {
  return ::GetCurrentThreadId();
}
std::uint32_t current_process_id() {
  return ::GetCurrentProcessId();
}
unsigned logical_processors() {
  // Every processor group counts, not only the one this thread runs in.
  return ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
}

void set_current_thread_name(const std::string& name) {
  // SetThreadDescription exists from Windows 10 1607 on, so it is looked up at run time.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto kSetDescription = [] {
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const FARPROC found = kernel ? ::GetProcAddress(kernel, "SetThreadDescription") : nullptr;
    return reinterpret_cast<SetDescription>(reinterpret_cast<void (*)()>(found));
  }();
  if (kSetDescription) (void)kSetDescription(::GetCurrentThread(), win32::to_wide(name).c_str());
}

struct Thread::State {
  win32::UniqueHandle handle;
};

namespace {

// An exception escaping the body ends the process, as it would on any other thread.
DWORD WINAPI run_body(void* raw) noexcept {
  // The thread owns its body, so a detached thread needs nothing of its starter.
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
  (*body)();
  return 0;
}

}  // namespace

Thread::Thread() = default;
Thread::Thread(Thread&& other) noexcept = default;
Thread& Thread::operator=(Thread&& other) noexcept = default;
// Closing the handle detaches the thread.
Thread::~Thread() = default;

Result<Thread> Thread::start(std::size_t stack_size, std::function<void()> body) {
  auto owned_body = std::make_unique<std::function<void()>>(std::move(body));
  // The size reserves the stack's address space; the system commits pages as it grows.
  const DWORD flags = stack_size != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0;
  const HANDLE handle =
      ::CreateThread(nullptr, stack_size, run_body, owned_body.get(), flags, nullptr);
  if (handle == nullptr) {
    // The system's own code: ERROR_MAX_THRDS_REACHED compares equal to
    // std::errc::resource_unavailable_try_again, ERROR_NOT_ENOUGH_MEMORY to not_enough_memory.
    return win32::last_error();
  }
  (void)owned_body.release();
  Thread thread;
  thread.state_ = std::make_unique<State>(State{win32::UniqueHandle(handle)});
  return thread;
}

void Thread::join() {
  if (!joinable()) return;
  ::WaitForSingleObject(state_->handle.get(), INFINITE);
  state_.reset();
}

}  // namespace platform
