/*
 * Writes text to the standard streams, tells whether standard output is a terminal, and reads or
 * sets its colours. Both writers share one function that fetches the handle on each call, then
 * sends UTF-16 to a console or raw bytes elsewhere. The terminal test accepts a real console
 * first, otherwise a pipe whose name marks a pseudo-terminal. No state is kept between calls.
 */
#include <windows.h>

#include <algorithm>
#include <vector>

#include "console_names.hpp"
#include "platform/console.hpp"
#include "wide_text.hpp"

namespace platform {
namespace {

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

// A console takes UTF-16 whatever its code page, so UTF-8 text shows as written; files
// and pipes get the bytes unchanged.
Result<void> write_handle(DWORD which, std::string_view bytes) {
  const HANDLE handle = ::GetStdHandle(which);
  if (handle == INVALID_HANDLE_VALUE) return win32::last_error();
  // A null handle is no failure of GetStdHandle and sets no last error, so the code is given here;
  // Result aborts on an empty one.
  if (handle == nullptr) return std::error_code(ERROR_INVALID_HANDLE, std::system_category());
  if (is_console(handle)) {
    const std::wstring wide = win32::to_wide(bytes);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD written = 0;
      // With 10000 units left, 8192 go first, or 8191 when the unit at index 8191 is a high
      // surrogate.
      std::size_t chunk = std::min<std::size_t>(rest.size(), 8192);
      // A surrogate pair stays in one write.
      if (chunk < rest.size() && IS_HIGH_SURROGATE(rest[chunk - 1])) --chunk;
      if (!::WriteConsoleW(handle, rest.data(), static_cast<DWORD>(chunk), &written, nullptr)) {
        return win32::last_error();
      }
      rest.remove_prefix(written);
    }
    return {};
  }
  while (!bytes.empty()) {
    DWORD written = 0;
    // 2500000 bytes go out as 1048576, 1048576 and 402848 when each write is complete; a short
    // write continues from where it stopped.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return win32::last_error();
    bytes.remove_prefix(written);
  }
  return {};
}

// The pipe's name as the file system reports it, e.g. "\msys-1234-pty0-to-master".
std::wstring pipe_name(HANDLE handle) {
  std::vector<char> buffer(sizeof(FILE_NAME_INFO) + MAX_PATH * 2 * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
  if (!::GetFileInformationByHandleEx(handle, FileNameInfo, info,
                                      static_cast<DWORD>(buffer.size()))) {
    return {};
  }
  // The length counts bytes and no terminator is promised: 50 bytes make 25 characters.
  return std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
}

}  // namespace

Result<void> write_stdout(std::string_view bytes) {
  return write_handle(STD_OUTPUT_HANDLE, bytes);
}
Result<void> write_stderr(std::string_view bytes) {
  return write_handle(STD_ERROR_HANDLE, bytes);
}

bool stdout_is_terminal() {
  const HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
  if (is_console(handle)) return true;
  // The type is checked first, so only a pipe is asked for its name.
  return ::GetFileType(handle) == FILE_TYPE_PIPE && win32::is_msys_pty_pipe_name(pipe_name(handle));
}

std::optional<std::uint16_t> console_text_attributes() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return std::nullopt;
  return static_cast<std::uint16_t>(info.wAttributes);
}

Result<void> set_console_text_attributes(std::uint16_t attributes) {
  if (!::SetConsoleTextAttribute(::GetStdHandle(STD_OUTPUT_HANDLE), attributes))
    return win32::last_error();
  return {};
}

// Writes to a closed pipe already fail with an error on Windows.
void ignore_broken_pipe_signal() {}

}  // namespace platform
