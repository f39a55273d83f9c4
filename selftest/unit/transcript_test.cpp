// The transcript of a case's runs: outputs cut at their limit, and a rerun line that a
// POSIX shell runs as the suite ran the tool (environment, arguments and input exactly).
#include "driver/transcript.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "text/quoted.hpp"

namespace {

std::shared_ptr<driver::RunRecord> finished_run(std::string out) {
  auto run = std::make_shared<driver::RunRecord>();
  run->request.program = "/opt/zarn";
  run->request.arguments = {"list"};
  run->finish(driver::ToolOutput{.exit_code = 0, .signal = 0, .out = std::move(out), .err = ""});
  return run;
}

TEST(Transcript, CutsEachOutputAtItsLimitAndSaysHowMuchIsLeftOut) {
  const std::string at_limit(driver::kTranscriptOutputLimit, 'a');
  EXPECT_NE(driver::transcript_text({finished_run(at_limit)})
                .find("  stdout: " + text::quoted(at_limit) + "\n"),
            std::string::npos);
  EXPECT_NE(driver::transcript_text({finished_run(at_limit + "b")})
                .find("  stdout: " + text::quoted(at_limit) + " (1 more byte left out)\n"),
            std::string::npos);
  EXPECT_NE(driver::transcript_text({finished_run(at_limit + "bbb")})
                .find("  stdout: " + text::quoted(at_limit) + " (3 more bytes left out)\n"),
            std::string::npos);
}

TEST(Transcript, NamesASignalAndARunThatDidNotComplete) {
  auto killed = std::make_shared<driver::RunRecord>();
  killed->finish(driver::ToolOutput{.exit_code = -1, .signal = 9, .out = "", .err = ""});
  auto lost = std::make_shared<driver::RunRecord>();
  lost->finish(std::make_error_code(std::errc::no_such_file_or_directory));
  const std::string text = driver::transcript_text({killed, lost});
  EXPECT_NE(text.find("run 1: \"\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  ended: ended by signal 9\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  ended: no result: "), std::string::npos) << text;
  EXPECT_NE(text.find("  stdout: (not read)\n"), std::string::npos) << text;
}

// The rerun line run by each POSIX shell there is: the variable set, the one removed, the
// arguments and the input arrive exactly, whatever their bytes: quotes, percent signs,
// backslashes, control bytes, an input that begins with '-' (which printf would take for
// an option), and every byte value.
struct RerunCase {
  const char* name;
  std::string value;  // of the variable set, and the first argument
  std::string input;
};

std::ostream& operator<<(std::ostream& out, const RerunCase& c) {
  return out << c.name;
}

std::string every_byte() {
  std::string bytes;
  for (int byte = 0; byte < 256; ++byte)
    bytes += static_cast<char>(byte);
  return bytes;
}

std::string every_byte_but_nul() {
  return every_byte().substr(1);
}

class RerunLine : public testing::TestWithParam<RerunCase> {};

TEST_P(RerunLine, RunsTheStepAsTheSuiteRanItInEveryShell) {
  const RerunCase& c = GetParam();
  driver::RunRecord run;
  run.request.program = "/bin/sh";
  run.request.arguments = {"-c", R"(printf '%s|' "$SET" "$1"; echo "[${GONE-unset}]"; cat)", "sh",
                           c.value};
  run.request.environment = {{"SET", c.value}, {"GONE", std::nullopt}};
  run.input = c.input;
  const std::string line = driver::posix_rerun_line(run);
  for (const char* shell : {"/bin/sh", "/bin/dash", "/bin/bash"}) {
    if (::access(shell, X_OK) != 0) continue;
    platform::Result<platform::Child> started = platform::Child::spawn(
        {.program = shell, .arguments = {"-c", line}, .environment = {{"GONE", "still here"}}});
    ASSERT_TRUE(started);
    const platform::Child::Output output = started.value().communicate(
        std::nullopt, std::chrono::steady_clock::now() + std::chrono::seconds(30),
        std::chrono::seconds(2));
    EXPECT_EQ(output.out, c.value + "|" + c.value + "|[unset]\n" + c.input)
        << shell << ": " << line;
    EXPECT_EQ(output.err, "") << shell << ": " << line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RerunLine,
    testing::Values(RerunCase{"QuotesPercentsBackslashes", "it's 100% \"x\" %s \\n",
                              std::string("a'b\\c%d\n\x01\xc3\xa9 end")},
                    RerunCase{"InputBeginningWithADash", "-n", "-n not an option\n"},
                    RerunCase{"InputThatIsOnlyADash", "--", "-"},
                    RerunCase{"InputBeginningWithTwoDashes", "-e", "--help"},
                    RerunCase{"EveryByte", every_byte_but_nul(), every_byte()}),
    [](const testing::TestParamInfo<RerunCase>& param) { return param.param.name; });

TEST(Transcript, ARunWithoutInputReadsNothingAndABackgroundOneTheTerminal) {
  driver::RunRecord run;
  run.request.program = "/opt/zarn";
  run.request.arguments = {"stop", "--all"};
  EXPECT_EQ(driver::posix_rerun_line(run), "'/opt/zarn' 'stop' '--all' < /dev/null");
  EXPECT_EQ(driver::cmd_rerun_line(run), "\"/opt/zarn\" \"stop\" \"--all\" < NUL");
  run.background = true;
  EXPECT_EQ(driver::posix_rerun_line(run), "'/opt/zarn' 'stop' '--all'");
  run.request.environment = {{"HOME", "C:\\h"}, {"ZARN_SESSION_ID", std::nullopt}};
  EXPECT_EQ(driver::cmd_rerun_line(run),
            "set \"HOME=C:\\h\" & set \"ZARN_SESSION_ID=\" & \"/opt/zarn\" \"stop\" \"--all\"");
}

}  // namespace
