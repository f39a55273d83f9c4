/*
 * Checks that an error code built on a system-call category puts the call's name in front of the
 * system's text, and that it still compares like the plain system error with the same number.
 */
#include "platform/error_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "platform/system_message.hpp"

namespace {

// Error 2 is "not found" on both platforms: ENOENT and ERROR_FILE_NOT_FOUND.
constexpr int kNotFound = 2;

const platform::SystemCallCategory kOpenCall{"OpenThing"};

TEST(SystemCallErrors, RenderingsPutTheCallBeforeTheSystemsOwnText) {
  const std::error_code error(kNotFound, kOpenCall);
  // Asked of the system at run time, because the wording differs between platforms.
  const std::string text = platform::system_message(kNotFound);
  EXPECT_EQ(error.message(), "OpenThing: " + text);
  EXPECT_EQ(platform::describe_error(error),
            "OpenThing: " + text + " (os error 2, kind: not found)");
  EXPECT_EQ(platform::describe_error_plain(error), "OpenThing: " + text + " (os error 2)");
}

TEST(SystemCallErrors, KeepTheSystemsMeaning) {
  const std::error_code error(kNotFound, kOpenCall);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_EQ(error.default_error_condition(),
            std::error_code(kNotFound, std::system_category()).default_error_condition());
  EXPECT_NE(error, std::errc::permission_denied);
}

}  // namespace
