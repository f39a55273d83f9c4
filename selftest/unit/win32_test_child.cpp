// A child process for the Windows tests of the platform layer: it reports what it was
// given and behaves as the first argument asks.
//
//   args ARG...            each argument as the C runtime parsed it, as UTF-8 ended by NUL
//   platform-args ARG...   the same, as platform::command_line_arguments reads them
//   environ                every environment entry, as UTF-8 ended by NUL
//   exit CODE              ends with CODE (a decimal, negative for the high 32-bit codes)
//   sleep MS               sleeps, then ends with 0
//   cat                    copies standard input to standard output, "err" to standard
//                          error, and ends with 7
//   close-input            closes its standard input, then prints "closed"
//   spew BYTES             writes BYTES zero bytes to standard output
//   print TEXT             writes TEXT to standard output
//   leave-behind MS        starts `sleep MS` holding its own output pipes, prints "parent"
//                          and its process id, and ends without waiting for it
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.hpp"
#include "platform/win32/start_attempts.hpp"

namespace {

void write_out(std::string_view bytes) {
  DWORD written = 0;
  while (!bytes.empty() && ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(),
                                       static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    bytes.remove_prefix(written);
  }
}

std::string utf8(std::wstring_view wide) {
  const int size = static_cast<int>(wide.size());
  std::string text(static_cast<std::size_t>(size) * 3, '\0');
  text.resize(static_cast<std::size_t>(
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(),
                            static_cast<int>(text.size()), nullptr, nullptr)));
  return text;
}

void write_entry(std::string_view text) {
  write_out(text);
  write_out(std::string_view("\0", 1));
}

int copy_input() {
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
         got > 0) {
    write_out(std::string_view(buffer, got));
  }
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), "err", 3, &written, nullptr);
  return 7;
}

int leave_behind(const wchar_t* milliseconds) {
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" sleep " + milliseconds;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  const bool made = platform::win32::start_with_attempts([&] {
    return ::CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                            &startup, &info);
  });
  if (!made) return 3;
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  write_out("parent " + std::to_string(info.dwProcessId));
  return 0;
}

}  // namespace

// The runtime calls it; no header of the toolchain declares it.
int wmain(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring_view mode = argv[1];
  if (mode == L"args") {
    for (int i = 2; i < argc; ++i)
      write_entry(utf8(argv[i]));
  } else if (mode == L"platform-args") {
    const std::vector<std::string> arguments = platform::command_line_arguments(0, nullptr);
    for (std::size_t i = 2; i < arguments.size(); ++i)
      write_entry(arguments[i]);
  } else if (mode == L"environ") {
    wchar_t* block = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1)
      write_entry(utf8(entry));
    ::FreeEnvironmentStringsW(block);
  } else if (mode == L"exit" && argc == 3) {
    ::ExitProcess(static_cast<UINT>(std::wcstoll(argv[2], nullptr, 10)));
  } else if (mode == L"sleep" && argc == 3) {
    ::Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
  } else if (mode == L"cat") {
    return copy_input();
  } else if (mode == L"close-input") {
    ::CloseHandle(::GetStdHandle(STD_INPUT_HANDLE));
    write_out("closed");
  } else if (mode == L"spew" && argc == 3) {
    const std::string block(65536, '\0');
    for (std::size_t left = std::wcstoul(argv[2], nullptr, 10); left > 0;) {
      const std::size_t n = std::min(left, block.size());
      write_out(std::string_view(block.data(), n));
      left -= n;
    }
  } else if (mode == L"print" && argc == 3) {
    write_out(utf8(argv[2]));
  } else if (mode == L"leave-behind" && argc == 3) {
    return leave_behind(argv[2]);
  } else {
    return 2;
  }
  return 0;
}
