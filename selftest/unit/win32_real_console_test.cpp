// Standard output on a real console: what the suite writes and colours is read back from
// the console's cells. The build runs these in a pseudo-terminal, where Wine provides a
// console; elsewhere they skip unless SUITE_WIN32_CONSOLE_EXPECTED is set.
#include <gtest/gtest.h>

#include "harness/terminal/terminal.hpp"
#include "platform/console.hpp"
#include "win32_test_support.hpp"

namespace {

// Standard output as a console screen buffer, with its attribute restored at the end.
class Win32RealConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(out_, &info)) {
      // The build's own run of these tests gives them a console and says so.
      if (::GetEnvironmentVariableW(L"SUITE_WIN32_CONSOLE_EXPECTED", nullptr, 0) != 0) {
        FAIL() << "standard output is no console";
      }
      GTEST_SKIP() << "standard output is no console";
    }
    saved_attributes_ = info.wAttributes;
    saved_code_page_ = ::GetConsoleOutputCP();
  }
  void TearDown() override {
    if (saved_code_page_ == 0) return;
    ::SetConsoleTextAttribute(out_, saved_attributes_);
    ::SetConsoleOutputCP(saved_code_page_);
    (void)platform::write_stdout("\r\n");
  }

  // Starts a fresh line and gives its first cell.
  COORD fresh_line() {
    (void)platform::write_stdout("\r\n");
    CONSOLE_SCREEN_BUFFER_INFO info;
    ::GetConsoleScreenBufferInfo(out_, &info);
    return info.dwCursorPosition;
  }
  std::wstring cells(COORD from, DWORD count) {
    std::wstring text(count, L'\0');
    DWORD read = 0;
    ::ReadConsoleOutputCharacterW(out_, text.data(), count, from, &read);
    text.resize(read);
    return text;
  }
  std::vector<WORD> attributes(COORD from, DWORD count) {
    std::vector<WORD> words(count);
    DWORD read = 0;
    ::ReadConsoleOutputAttribute(out_, words.data(), count, from, &read);
    words.resize(read);
    return words;
  }

  HANDLE out_ = nullptr;
  WORD saved_attributes_ = 0;
  UINT saved_code_page_ = 0;
};

TEST_F(Win32RealConsole, AConsoleIsATerminalWithTextAttributes) {
  EXPECT_TRUE(platform::stdout_is_terminal());
  ASSERT_TRUE(platform::set_console_text_attributes(0x1E));
  EXPECT_EQ(platform::console_text_attributes(), 0x1E);
}

TEST_F(Win32RealConsole, Utf8TextShowsAsWrittenWhateverTheCodePage) {
  // In this code page the UTF-8 bytes, were they passed on as bytes, would show as others.
  ::SetConsoleOutputCP(437);
  const COORD start = fresh_line();
  ASSERT_TRUE(platform::write_stdout("caf\xC3\xA9 \xE2\x9C\x93 \xEF\xBF\xBD"));
  EXPECT_EQ(cells(start, 8), L"caf\u00e9 \u2713 \ufffd");
}

TEST_F(Win32RealConsole, ColouredWordsTakeTheConsolesColourBitsOverItsBackground) {
  // White on blue: every colour keeps the blue background, and reset comes back to it.
  ::SetConsoleTextAttribute(out_, 0x17);
  const std::unique_ptr<suite::Terminal> terminal = suite::make_plain_stdout_terminal();
  const std::vector<std::pair<int, WORD>> colours = {
      {0, 0x10}, {1, 0x14}, {2, 0x12}, {3, 0x16}, {4, 0x11},
      {5, 0x15}, {6, 0x13}, {7, 0x17}, {9, 0x1C}, {10, 0x1A},
  };
  for (const auto& [colour, expected] : colours) {
    const COORD start = fresh_line();
    suite::write_coloured(*terminal, true, static_cast<suite::Colour>(colour), "ok");
    terminal->write("!");
    EXPECT_EQ(cells(start, 3), L"ok!");
    EXPECT_EQ(attributes(start, 3), (std::vector<WORD>{expected, expected, 0x17}))
        << "colour " << colour;
  }
  EXPECT_EQ(platform::console_text_attributes(), 0x17);
}

}  // namespace
