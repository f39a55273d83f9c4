// Threads and backtraces on Windows.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/backtrace.hpp"
#include "platform/error_text.hpp"
#include "platform/process.hpp"
#include "platform/thread.hpp"
#include "win32_test_support.hpp"

namespace {

TEST(Win32Thread, ThreadsGetTheNameTheyAreGiven) {
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Looked up at run time so that the program still loads where kernel32.dll lacks the function.
  // The step through void (*)() avoids GCC's warning about casts between unlike function types.
  const auto get_description = reinterpret_cast<GetDescription>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (get_description == nullptr) GTEST_SKIP() << "this system keeps no thread names";
  std::wstring seen;
  platform::Result<platform::Thread> thread =
      platform::Thread::start(platform::kSystemStackSize, [&] {
        platform::set_current_thread_name("native_setup \xE2\x9C\x93");
        wchar_t* name = nullptr;
        // The system allocates the returned name, and the caller must release it with LocalFree.
        if (SUCCEEDED(get_description(::GetCurrentThread(), &name))) {
          seen = name;
          ::LocalFree(name);
        }
      });
  ASSERT_TRUE(thread) << thread.error().message();
  thread.value().join();
  EXPECT_EQ(seen, L"native_setup \u2713");
}

// Uses `bytes` of stack at once, more than a default thread has.
void use_stack(std::size_t bytes, std::atomic<bool>& done) {
  // The writes go through a volatile pointer so that the compiler can't drop them as unused.
  volatile char* block = static_cast<volatile char*>(__builtin_alloca(bytes));
  // One write in every 4096 bytes touches each page: 32 MiB takes 8192 writes. Running out of
  // stack would end the process, so `done` is set only when the whole block was usable.
  for (std::size_t i = 0; i < bytes; i += 4096)
    block[i] = 1;
  done = true;
}

TEST(Win32Thread, AThreadGetsTheStackItAskedFor) {
  std::atomic<bool> done{false};
  // Asks for 64 MiB and uses 32 MiB in one block, which leaves room for the thread's other frames.
  platform::Result<platform::Thread> thread =
      platform::Thread::start(64 << 20, [&] { use_stack(32 << 20, done); });
  ASSERT_TRUE(thread) << thread.error().message();
  thread.value().join();
  EXPECT_TRUE(done);
}

TEST(Win32Thread, AStackTheSystemCannotReserveIsAnOutOfMemoryError) {
  // 2^46 bytes is 64 TiB. The body is empty because the start is expected to fail.
  const platform::Result<platform::Thread> thread =
      platform::Thread::start(std::size_t{1} << 46, [] {});
  ASSERT_FALSE(thread);
  const std::error_code& error = thread.error();
  // Not the temporary limit on which the runner runs a case on its own thread instead.
  EXPECT_NE(error, std::errc::resource_unavailable_try_again);
  EXPECT_NE(platform::describe_error(error).find("(os error "), std::string::npos);
}

TEST(Win32Thread, TheSystemsThreadLimitCountsAsWouldBlock) {
  // The runner tells a temporary refusal from any other by this comparison.
  const std::error_code limit(ERROR_MAX_THRDS_REACHED, std::system_category());
  // The code belongs to the system category and the errc to the generic one, so equality relies on
  // the standard library's mapping of Windows codes to portable conditions.
  EXPECT_EQ(limit, std::errc::resource_unavailable_try_again);
  EXPECT_NE(platform::describe_error(limit).find("kind: would block"), std::string::npos);
  // The counterpart: running out of memory must not pass for a temporary refusal.
  const std::error_code memory(ERROR_NOT_ENOUGH_MEMORY, std::system_category());
  EXPECT_NE(memory, std::errc::resource_unavailable_try_again);
  EXPECT_NE(platform::describe_error(memory).find("kind: out of memory"), std::string::npos);
}

TEST(Win32Thread, ThreadIdsAreTheSystems) {
  std::uint64_t seen = 0;
  DWORD expected = 0;
  platform::Result<platform::Thread> thread =
      platform::Thread::start(platform::kSystemStackSize, [&] {
        seen = platform::current_thread_id();
        expected = ::GetCurrentThreadId();
      });
  ASSERT_TRUE(thread) << thread.error().message();
  thread.value().join();
  EXPECT_EQ(seen, expected);
  // The calling thread was alive while the other ran, so the system can't have given both the same
  // id. A value shared by the whole process would fail here.
  EXPECT_NE(seen, platform::current_thread_id());
}

// Kept out of line so that the short and the full capture both pass through this same function.
[[gnu::noinline]] std::vector<std::string> capture_here(bool full) {
  return platform::capture_backtrace(full);
}

TEST(Win32Backtrace, FramesNameTheModuleAndOffset) {
  const std::vector<std::string> frames = capture_here(false);
  // Stops the test here if nothing was captured, since frames[0] is read next.
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(frames[0].starts_with("suite_win32_tests.exe+0x")) << frames[0];
  // It says how to find its place: the module's path and the address as linked.
  EXPECT_NE(frames[0].find("\n      (resolve with: addr2line -f -C -e "), std::string::npos)
      << frames[0];
  EXPECT_NE(frames[0].find("suite_win32_tests.exe 0x"), std::string::npos) << frames[0];
  // The short form leaves out the system's thread start-up.
  for (const std::string& frame : frames) {
    EXPECT_EQ(frame.find("ntdll.dll"), std::string::npos) << frame;
    EXPECT_EQ(frame.find("kernel32.dll"), std::string::npos) << frame;
  }
  const std::vector<std::string> full = capture_here(true);
  // Strictly more frames, so the short form must have left some out; equal counts would mean that
  // `full` changed nothing.
  EXPECT_GT(full.size(), frames.size());
}

}  // namespace
