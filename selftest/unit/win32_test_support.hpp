// Shared pieces of the Windows platform tests: the test child program and scoped changes
// to the process's standard handles and environment.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "child_looks.hpp"
#include "platform/process.hpp"

namespace win32_test {

// The UTF-8 path of win32_test_child.exe, which the build puts beside the test program.
std::string child_path();

struct ChildResult {
  std::int32_t code = 0;
  std::string out;
  std::string err;
  bool timed_out = false;
};

// Starts the test child with `arguments`, feeds `input`, and collects everything.
platform::Child start_child(std::vector<std::string> arguments,
                            std::vector<platform::EnvChange> environment = {},
                            bool inherit_stdin = false);
using child_looks::exit_code;
using child_looks::still_running;
ChildResult run_child(std::vector<std::string> arguments,
                      std::vector<platform::EnvChange> environment = {},
                      std::optional<std::string_view> input = std::nullopt);

// The NUL-ended entries the child writes in its `args` and `environ` modes.
std::vector<std::string> split_entries(const std::string& bytes);

// Replaces one of the process's standard handles until the end of the scope.
class ScopedStdHandle {
 public:
  ScopedStdHandle(DWORD which, HANDLE replacement);
  ~ScopedStdHandle();
  ScopedStdHandle(const ScopedStdHandle&) = delete;
  ScopedStdHandle& operator=(const ScopedStdHandle&) = delete;

 private:
  DWORD which_;
  HANDLE saved_;
};

// Sets (or with nothing removes) a variable of the process until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const wchar_t* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> saved_;
};

}  // namespace win32_test
