// Standard output on Windows: terminal detection, writing, console attributes.
#include <gtest/gtest.h>

#include "platform/console.hpp"
#include "platform/process.hpp"
#include "platform/win32/console_names.hpp"
#include "win32_test_support.hpp"

namespace {

using win32_test::ScopedStdHandle;

TEST(Win32Console, PseudoTerminalPipeNames) {
  // What decides is the part after the last backslash, if there is one:
  // \Device\NamedPipe\msys-1234-pty1-to-master comes down to msys-1234-pty1-to-master, which
  // begins with msys- and holds -pty.
  const std::vector<std::pair<std::wstring, bool>> cases = {
      {L"\\msys-1888ae32e00d56aa-pty0-to-master", true},
      {L"\\cygwin-e022582115c10879-pty4-from-master", true},
      {L"\\Device\\NamedPipe\\msys-1234-pty1-to-master", true},
      {L"msys-1234-pty1-to-master", true},
      {L"\\msys-1234-to-master", false},         // no "-pty"
      {L"\\mingw-1234-pty0-to-master", false},   // neither prefix
      {L"\\x-msys-1234-pty0-to-master", false},  // prefix not at the start of the name
      {L"\\msys-1234-pty0\\other-name", false},  // only the last component counts
      {L"\\MSYS-1234-pty0-to-master", false},    // prefixes are matched exactly
      {L"", false},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(platform::win32::is_msys_pty_pipe_name(name), expected);
  }
}

// A named pipe of the given name with a connected writing end for standard output.
struct NamedPipe {
  explicit NamedPipe(const std::wstring& name) {
    const std::wstring path = L"\\\\.\\pipe\\" + name;
    // The server end comes first, as CreateFileW can open only a pipe that already exists. One
    // instance is allowed, so a second server of the same name is refused while this one lives.
    server = ::CreateNamedPipeW(path.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 4096, 4096, 0,
                                nullptr);
    client = ::CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  }
  // The destructor closes both handles, and a copy would close them a second time.
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;
  ~NamedPipe() {
    ::CloseHandle(client);
    ::CloseHandle(server);
  }
  // The constructor checks neither handle, so a test asserts that client is valid before using it.
  HANDLE server, client;
};

TEST(Win32Console, OnlyConsolesAndPseudoTerminalPipesAreTerminals) {
  {
    NamedPipe pty(L"msys-51ab-pty0-to-master");
    ASSERT_NE(pty.client, INVALID_HANDLE_VALUE);
    ScopedStdHandle out(STD_OUTPUT_HANDLE, pty.client);
    EXPECT_TRUE(platform::stdout_is_terminal());
  }
  {
    NamedPipe other(L"suite-console-test-pipe");
    ASSERT_NE(other.client, INVALID_HANDLE_VALUE);
    ScopedStdHandle out(STD_OUTPUT_HANDLE, other.client);
    EXPECT_FALSE(platform::stdout_is_terminal());
  }
  {
    wchar_t dir[MAX_PATH], file[MAX_PATH];
    ::GetTempPathW(MAX_PATH, dir);
    ::GetTempFileNameW(dir, L"sct", 0, file);
    // GetTempFileNameW, given 0, has already made the file, so CREATE_ALWAYS opens it again and
    // empties it; closing the handle then deletes it.
    const HANDLE handle = ::CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ScopedStdHandle out(STD_OUTPUT_HANDLE, handle);
    EXPECT_FALSE(platform::stdout_is_terminal());
    // A file has no console attributes: reading them gives no value and setting them reports
    // false.
    EXPECT_FALSE(platform::console_text_attributes().has_value());
    EXPECT_FALSE(platform::set_console_text_attributes(0x0A));
    ::CloseHandle(handle);
  }
  {
    ScopedStdHandle out(STD_OUTPUT_HANDLE, nullptr);
    EXPECT_FALSE(platform::stdout_is_terminal());
  }
}

TEST(Win32Console, WritesReachAPipeUnchanged) {
  HANDLE read_end = nullptr, write_end = nullptr;
  // The 1 << 16 bytes (65536) asked for as buffer hold the 18 bytes written below, so the writes
  // can finish although this same thread reads only afterwards.
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 1 << 16));
  platform::Pipe reader(reinterpret_cast<std::intptr_t>(read_end));
  const std::string bytes("caf\xC3\xA9 \xFF\xFE invalid\r\n", 17);
  {
    // Both streams lead into one pipe, so what is read also shows the order of the two writes.
    ScopedStdHandle out(STD_OUTPUT_HANDLE, write_end);
    ScopedStdHandle err(STD_ERROR_HANDLE, write_end);
    EXPECT_TRUE(platform::write_stdout(bytes));
    EXPECT_TRUE(platform::write_stderr("!"));
  }
  ::CloseHandle(write_end);
  std::string got;
  char buffer[64];
  // The loop ends at a read of 0 bytes, which comes only once the last writing handle is closed;
  // with write_end still open the last read would wait without end.
  for (;;) {
    const platform::Result<std::size_t> n = reader.read(buffer, sizeof buffer);
    ASSERT_TRUE(n) << n.error().message();
    if (n.value() == 0) break;
    got.append(buffer, n.value());
  }
  EXPECT_EQ(got, bytes + "!");
}

TEST(Win32Console, WritingToAPipeWhoseReaderHasGoneIsAnError) {
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
  ::CloseHandle(read_end);
  ScopedStdHandle out(STD_OUTPUT_HANDLE, write_end);
  const platform::Result<void> written = platform::write_stdout("lost");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), std::errc::broken_pipe);
  ::CloseHandle(write_end);
}

}  // namespace
