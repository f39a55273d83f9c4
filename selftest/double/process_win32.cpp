// Windows: copies started by CreateProcessW with one environment variable changed.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <initializer_list>
#include <optional>
#include <string>

#include "platform/win32/start_attempts.hpp"
#include "process.hpp"

namespace zarn_double {

namespace {

// Converts in two passes: the first asks for the length, the second fills the buffer. The -1 makes
// both count the terminating null, so "ab" gives size 3 and the last resize cuts the string to 2.
// Empty text (size 1) and a failed conversion (size 0) both come back as an empty string.
std::wstring to_utf16(const char* text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (size <= 1) return {};
  std::wstring converted(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, converted.data(), size);
  converted.resize(static_cast<std::size_t>(size) - 1);
  return converted;
}

// Tells an unset variable from an empty one, which start_copy needs to restore it exactly. The
// size query counts the terminating null and the second call does not: "abc" gives 4, then 3; a
// set but empty variable gives 1, then 0, and so an empty string rather than nullopt.
std::optional<std::wstring> get_env_wide(const std::wstring& name) {
  const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), size);
  value.resize(length);
  return value;
}

}  // namespace

std::filesystem::path executable_path() {
  wchar_t program[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH * 4);
  // A path too long for the buffer is cut and reported with the full buffer size, so it is refused
  // like a failure; start_copy then starts nothing.
  if (length == 0 || length >= MAX_PATH * 4) return {};
  return std::filesystem::path(std::wstring(program, length));
}

namespace {

// Starts a copy of this program with `variable` set to `value` (through this process's
// environment, restored right after), trying each choice of creation flags in turn.
void start_copy(const char* variable, const char* value, STARTUPINFOW& startup,
                bool inherit_handles, std::initializer_list<DWORD> flag_choices) {
  const std::filesystem::path program = executable_path();
  if (program.empty()) return;
  // Quoted so that a path with spaces stays one argument, and kept in a modifiable string because
  // CreateProcessW may write to its command line.
  std::wstring command_line = L"\"" + program.wstring() + L"\"";
  const std::wstring name = to_utf16(variable);
  const auto previous = get_env_wide(name);
  // The null environment passed to CreateProcessW gives the copy this process's own, so the
  // variable must be set before the start and put back only after it.
  SetEnvironmentVariableW(name.c_str(), to_utf16(value).c_str());
  for (const DWORD flags : flag_choices) {
    PROCESS_INFORMATION started{};
    const bool made = platform::win32::start_with_attempts([&] {
      return CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                            inherit_handles ? TRUE : FALSE, flags, nullptr, nullptr, &startup,
                            &started);
    });
    if (made) {
      // Closing these handles does not end the copy; it only gives up this process's hold on it.
      CloseHandle(started.hThread);
      CloseHandle(started.hProcess);
      break;
    }
  }
  // A null value deletes the variable, which is right when it was not set before.
  SetEnvironmentVariableW(name.c_str(), previous ? previous->c_str() : nullptr);
}

}  // namespace

void start_detached_copy(const char* variable, const char* value) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // Inheritance takes both the flag on each handle and the `true` given to start_copy; without
  // either, the copy could not keep the caller's output open.
  for (const HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  start_copy(variable, value, startup, true, {0});
}

// No standard handles are named and none are inherited, so the copy cannot hold the caller's pipes
// open.
void start_daemon_copy(const char* variable, const char* value) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Out of the job first, as a daemon would try; a job that allows no breakaway refuses.
  constexpr DWORD kDetached = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
  start_copy(variable, value, startup, false, {kDetached | CREATE_BREAKAWAY_FROM_JOB, kDetached});
}

void start_bare_daemon_in(const std::filesystem::path&) {}

void signal_parent() {}

void run_script(const char*) {}

void signal_own_group() {}

// Always false, so the fault in main that exits with 3 never takes effect here.
bool holds_descriptor(int) {
  return false;
}

}  // namespace zarn_double
