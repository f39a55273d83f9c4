/*
 * Runs the test child program for the Windows tests and changes process state for one scope.
 * run_child goes through start_child, which spawns the program named by child_path, then gathers
 * its output and exit code; split_entries cuts such output at its NUL bytes. The two scoped
 * classes save a process-wide value on construction and put it back on destruction, so nested
 * scopes over the same value must end in reverse order.
 */
#include "win32_test_support.hpp"

#include <gtest/gtest.h>

#include "platform/win32/wide_text.hpp"

namespace win32_test {

std::string child_path() {
  wchar_t self[MAX_PATH];
  std::wstring path(self, ::GetModuleFileNameW(nullptr, self, MAX_PATH));
  // The last backslash stays. Were there none, npos + 1 would wrap to 0 and leave a bare file
  // name.
  path.erase(path.find_last_of(L'\\') + 1);
  return platform::win32::to_utf8(path + L"win32_test_child.exe");
}

platform::Child start_child(std::vector<std::string> arguments,
                            std::vector<platform::EnvChange> environment, bool inherit_stdin) {
  platform::Result<platform::Child> child =
      platform::Child::spawn({.program = child_path(),
                              .arguments = std::move(arguments),
                              .environment = std::move(environment),
                              .inherit_stdin = inherit_stdin});
  if (!child) throw std::system_error(child.error(), "starting the test child");
  return std::move(child).value();
}

ChildResult run_child(std::vector<std::string> arguments,
                      std::vector<platform::EnvChange> environment,
                      std::optional<std::string_view> input) {
  platform::Child child = start_child(std::move(arguments), std::move(environment));
  const platform::Child::Output output = child.communicate(
      input, std::chrono::steady_clock::now() + std::chrono::seconds(60), std::chrono::seconds(5));
  return {exit_code(child), output.out, output.err, output.timed_out};
}

std::vector<std::string> split_entries(const std::string& bytes) {
  std::vector<std::string> entries;
  // Empty entries are kept: "a\0\0b\0" gives "a", "" and "b".
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "entry without its NUL: " << bytes.substr(start);
      break;
    }
    entries.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

ScopedStdHandle::ScopedStdHandle(DWORD which, HANDLE replacement)
    : which_(which), saved_(::GetStdHandle(which)) {
  ::SetStdHandle(which, replacement);
}
ScopedStdHandle::~ScopedStdHandle() {
  ::SetStdHandle(which_, saved_);
}

ScopedEnv::ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name) {
  wchar_t buffer[32767];
  ::SetLastError(ERROR_SUCCESS);
  const DWORD length = ::GetEnvironmentVariableW(name, buffer, 32767);
  // The length is 0 for an empty variable as well as a missing one, so the last error, cleared
  // beforehand, tells them apart.
  if (length > 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
    saved_ = std::wstring(buffer, length);
  }
  ::SetEnvironmentVariableW(name, value);
}
ScopedEnv::~ScopedEnv() {
  ::SetEnvironmentVariableW(name_.c_str(), saved_ ? saved_->c_str() : nullptr);
}

}  // namespace win32_test
