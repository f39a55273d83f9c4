// The process environment on Windows, and the environment block of a child.
#include <gtest/gtest.h>

#include "platform/environment.hpp"
#include "platform/win32/environment_block.hpp"
#include "win32_test_support.hpp"

namespace {

using win32_test::ScopedEnv;

TEST(Win32Environment, ValuesAreUtf8AndEmptyDiffersFromUnset) {
  // U+1D11E lies beyond 16 bits: the system holds it as two UTF-16 units, and get_env gives it as
  // the four bytes F0 9D 84 9E.
  ScopedEnv text(L"SUITE_WIN32_TEXT", L"J\u00f6rg \u65e5\u672c \U0001D11E");
  ScopedEnv empty(L"SUITE_WIN32_EMPTY", L"");
  ScopedEnv unset(L"SUITE_WIN32_UNSET", nullptr);
  EXPECT_EQ(platform::get_env("SUITE_WIN32_TEXT"),
            "J\xC3\xB6rg \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9D\x84\x9E");
  EXPECT_EQ(platform::get_env("SUITE_WIN32_EMPTY"), "");
  EXPECT_EQ(platform::get_env("SUITE_WIN32_UNSET"), std::nullopt);
}

TEST(Win32Environment, AValueThatIsNotValidUtf16CountsAsAbsent) {
  // 0xD800 is the first half of a surrogate pair and b is no second half, so the value has no
  // UTF-8 form.
  const wchar_t lone_surrogate[] = {L'a', static_cast<wchar_t>(0xD800), L'b', L'\0'};
  ScopedEnv broken(L"SUITE_WIN32_BROKEN", lone_surrogate);
  EXPECT_EQ(platform::get_env("SUITE_WIN32_BROKEN"), std::nullopt);
}

TEST(Win32Environment, LongValuesAreReadWhole) {
  const std::wstring long_value(20000, L'v');
  ScopedEnv big(L"SUITE_WIN32_LONG", long_value.c_str());
  EXPECT_EQ(platform::get_env("SUITE_WIN32_LONG"), std::string(20000, 'v'));
}

TEST(Win32EnvironmentBlock, ChangesApplyInOrderWithoutRegardToCase) {
  const std::vector<std::wstring> parent = {L"=C:=C:\\work", L"Path=C:\\bin", L"HOME=C:\\old",
                                            L"Keep=1"};
  // home drops HOME=C:\old and goes in after the kept entries under its new spelling, PATH takes
  // Path away, and NEW undoes the New added just before.
  const auto entries = platform::win32::apply_changes(
      parent,
      {{"home", "C:\\sandbox"}, {"PATH", std::nullopt}, {"New", "a"}, {"NEW", std::nullopt}});
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(*entries, (std::vector<std::wstring>{L"=C:=C:\\work", L"Keep=1", L"home=C:\\sandbox"}));
}

TEST(Win32EnvironmentBlock, TheBlockIsSortedByNameAndDoublyEnded) {
  using namespace std::string_literals;
  // Case is ignored in the order, or C would stand before a_x and b; = sorts before the letters.
  // One NUL ends C=4, a second ends the block, and the s suffix keeps the NULs in the expected
  // text.
  EXPECT_EQ(platform::win32::environment_block({L"b=2", L"C=4", L"A=1", L"=C:=C:\\", L"a_x=3"}),
            L"=C:=C:\\\0A=1\0a_x=3\0b=2\0C=4\0\0"s);
  EXPECT_EQ(platform::win32::environment_block({}), L"\0\0"s);
}

}  // namespace
