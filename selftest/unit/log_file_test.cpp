// The --logfile file: found by the very name the user gave, whatever its characters.
#include "harness/reports/log_file.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "harness/terminal/terminal.hpp"

namespace suite {
namespace {

namespace fs = std::filesystem;

fs::path utf8_path(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

class LogFileTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    dir_ = fs::temp_directory_path() / ("log-file-test-" + std::to_string(stamp));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string utf8_dir() const {
    const std::u8string text = dir_.u8string();
    return std::string(text.begin(), text.end());
  }

  fs::path dir_;
};

TEST_F(LogFileTest, NameOutsideAsciiIsTheFileWritten) {
  // Letters from three scripts and one character beyond the basic plane, none of which an
  // ANSI code page holds all of.
  const std::string name = "journal-\xC3\xA9\xE2\x82\xAC\xD0\xB6\xF0\x9F\x98\x80.txt";
  CaseDescriptor descriptor;
  descriptor.name = "a_case";
  {
    LogFile log(utf8_dir() + "/" + name);
    log.write_listed(descriptor);
  }
  std::vector<fs::path> entries(fs::directory_iterator(dir_), fs::directory_iterator{});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.front().filename(), utf8_path(name));
  std::ifstream written(entries.front(), std::ios::binary);
  std::ostringstream content;
  content << written.rdbuf();
  EXPECT_EQ(content.str(), "test a_case\n");
}

// Each result line is in the file as soon as it is written, while the log is still open:
// a run that dies at once (a crash, a kill) leaves every case reported so far in it.
TEST_F(LogFileTest, EachResultLineIsInTheFileAtOnce) {
  CaseDescriptor quiet;
  quiet.name = "native_quiet";
  quiet.ignore_message = "not here";
  const struct {
    CompletedCase done;
    const char* line;
  } rows[] = {
      {{0, quiet, CaseOutcome::passed(), std::chrono::microseconds(1'234'567), ""},
       "ok native_quiet <1.235s>\n"},
      {{1, quiet, CaseOutcome::failed_with("why"), {}, ""}, "failed: why native_quiet\n"},
      {{2, quiet, {CaseOutcome::Kind::time_limit_exceeded, {}}, std::chrono::seconds(2), ""},
       "failed (time limit exceeded) native_quiet <2.000s>\n"},
      {{3, quiet, CaseOutcome::ignored(), {}, ""}, "ignored: not here native_quiet\n"},
  };
  LogFile log(utf8_dir() + "/log.txt");
  std::string expected;
  for (const auto& row : rows) {
    log.write_result(row.done);
    expected += row.line;
    std::ifstream written(dir_ / "log.txt", std::ios::binary);
    std::ostringstream content;
    content << written.rdbuf();
    EXPECT_EQ(content.str(), expected);
  }
}

TEST_F(LogFileTest, MissingDirectoryIsAnOutputErrorWithTheSystemsReason) {
  try {
    LogFile log(utf8_dir() + "/missing/log.txt");
    FAIL() << "a log file was opened in a missing directory";
  } catch (const OutputError& error) {
    EXPECT_NE(std::string(error.what()).find("(os error 2, "), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace suite
