// Windows: process ids from the system, waking through directory change notifications.
// The Win32 calls take UTF-16; zarn's texts are UTF-8.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// after windows.h
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <initializer_list>
#include <system_error>

#include "zarn/os.hpp"

namespace zarn::os {

namespace {

std::string to_utf8(const wchar_t* text, int length) {
  if (length == 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string converted(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, converted.data(), size, nullptr, nullptr);
  return converted;
}

std::wstring to_utf16(const std::string& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring converted(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, converted.data(), size);
  return converted;
}

std::optional<std::wstring> get_env_wide(const std::wstring& name) {
  const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (size <= 1) return std::nullopt;  // unset, or empty (a size of 1 holds just the NUL)
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), size);
  value.resize(length);
  return value;
}

std::system_error last_error(const char* what) {
  return std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

}  // namespace

std::vector<std::string> arguments(int, char**) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) throw last_error("CommandLineToArgvW");
  std::vector<std::string> converted;
  for (int i = 1; i < count; ++i) {
    converted.push_back(to_utf8(words[i], static_cast<int>(wcslen(words[i]))));
  }
  LocalFree(words);
  return converted;
}

std::optional<std::string> get_env(const char* name) {
  const auto value = get_env_wide(to_utf16(name));
  if (!value) return std::nullopt;
  return to_utf8(value->data(), static_cast<int>(value->size()));
}

std::optional<std::filesystem::path> home_directory() {
  for (const wchar_t* name : {L"USERPROFILE", L"HOME"}) {
    if (auto value = get_env_wide(name)) return std::filesystem::path(*value);
  }
  return std::nullopt;
}

// A closed standard handle is never given to a file opened later, so only the mode changes.
void prepare_standard_streams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// Writes to a broken pipe fail with an error on Windows already.
void report_broken_pipes_as_errors() {}

const char* null_device() {
  return "NUL";
}

std::uint64_t current_process_id() {
  return GetCurrentProcessId();
}

std::uint64_t parent_process_id() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = GetCurrentProcessId();
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  std::uint64_t parent = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  CloseHandle(snapshot);
  return parent;
}

bool process_alive(std::uint64_t pid) {
  if (pid == 0 || pid > MAXDWORD) return false;
  const HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;  // someone else's
  DWORD exit_code = 0;
  // STILL_ACTIVE is also a possible exit code, so a running process must not be signalled.
  const bool alive = GetExitCodeProcess(process, &exit_code) && exit_code == STILL_ACTIVE &&
                     WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return alive;
}

FileRead read_regular_file(const std::filesystem::path& file, std::size_t limit) {
  FileRead result;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, never what it points at;
  // FILE_FLAG_BACKUP_SEMANTICS lets a directory open, so that it is told apart below.
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 200; ++attempt) {
    handle = CreateFileW(
        file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // Another poller that tries to claim the same file holds it for a moment.
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) break;
    Sleep(10);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD cause = GetLastError();
    result.outcome = cause == ERROR_FILE_NOT_FOUND || cause == ERROR_PATH_NOT_FOUND
                         ? FileRead::Outcome::missing
                         : FileRead::Outcome::failed;
    result.error = std::error_code(static_cast<int>(cause), std::system_category());
    return result;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = GetFileInformationByHandle(handle, &information) != 0;
  const ULONGLONG size =
      (static_cast<ULONGLONG>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  if (!known || GetFileType(handle) != FILE_TYPE_DISK ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    result.outcome = FileRead::Outcome::not_regular;
  } else if (size > limit) {
    result.outcome = FileRead::Outcome::too_large;
  } else {
    result.outcome = FileRead::Outcome::read;
    char block[65536];
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(handle, block, sizeof block, &got, nullptr)) {
        result = FileRead{FileRead::Outcome::failed,
                          {},
                          {static_cast<int>(GetLastError()), std::system_category()}};
        break;
      }
      if (got == 0) break;
      result.content.append(block, got);
      if (result.content.size() > limit) {  // it grew while being read
        result = FileRead{FileRead::Outcome::too_large, {}, {}};
        break;
      }
    }
  }
  CloseHandle(handle);
  return result;
}

std::optional<std::uint64_t> process_start_time(std::uint64_t pid) {
  if (pid == 0 || pid > MAXDWORD) return std::nullopt;
  const HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return std::nullopt;
  FILETIME created{}, ended{}, kernel{}, user{};
  const bool known = GetProcessTimes(process, &created, &ended, &kernel, &user) != 0;
  CloseHandle(process);
  if (!known) return std::nullopt;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

bool output_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

std::filesystem::path executable_path() {
  wchar_t program[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH * 4);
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
  std::wstring command_line = L"\"" + program.wstring() + L"\"";
  const std::wstring name = to_utf16(variable);
  const auto previous = get_env_wide(name);
  SetEnvironmentVariableW(name.c_str(), to_utf16(value).c_str());
  for (const DWORD flags : flag_choices) {
    PROCESS_INFORMATION started{};
    if (CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                       inherit_handles ? TRUE : FALSE, flags, nullptr, nullptr, &startup,
                       &started)) {
      CloseHandle(started.hThread);
      CloseHandle(started.hProcess);
      break;
    }
  }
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
  for (const HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  start_copy(variable, value, startup, true, {0});
}

void start_daemon_copy(const char* variable, const char* value) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Out of the job first, as a daemon would try; a job that allows no breakaway refuses.
  constexpr DWORD kDetached = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
  start_copy(variable, value, startup, false, {kDetached | CREATE_BREAKAWAY_FROM_JOB, kDetached});
}

void start_bare_daemon_in(const std::filesystem::path&) {}

void signal_parent() {}

void signal_own_group() {}

bool holds_descriptor(int) {
  return false;
}

struct DirectoryWatch::State {
  std::filesystem::path directory;
  HANDLE notification = INVALID_HANDLE_VALUE;

  bool directory_exists() const {
    std::error_code error;
    return std::filesystem::is_directory(directory, error);
  }
};

DirectoryWatch::DirectoryWatch(const std::filesystem::path& directory)
    : state_(std::make_unique<State>()) {
  state_->directory = directory;
  state_->notification =
      FindFirstChangeNotificationW(directory.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
  if (state_->notification == INVALID_HANDLE_VALUE) {
    throw std::filesystem::filesystem_error(
        "cannot watch directory", directory,
        std::error_code(static_cast<int>(GetLastError()), std::system_category()));
  }
}

DirectoryWatch::~DirectoryWatch() {
  FindCloseChangeNotification(state_->notification);
}

DirectoryWatch::Event DirectoryWatch::wait(std::chrono::milliseconds timeout) {
  const DWORD waited =
      WaitForSingleObject(state_->notification, static_cast<DWORD>(timeout.count()));
  if (waited == WAIT_FAILED) throw last_error("WaitForSingleObject");
  // Removing the perch also signals the notification: it is told apart by looking.
  if (!state_->directory_exists()) return Event::gone;
  if (waited == WAIT_TIMEOUT) return Event::timed_out;
  if (!FindNextChangeNotification(state_->notification)) return Event::gone;
  return Event::changed;
}

}  // namespace zarn::os
