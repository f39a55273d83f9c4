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

// A long output keeps both its ends: the start, and the last words, where a tool's error
// usually stands.
TEST(Transcript, KeepsBothEndsOfALongOutputAndSaysHowMuchIsLeftOut) {
  const std::string start(driver::kTranscriptKeptAtEachEnd, 'a');
  const std::string end(driver::kTranscriptKeptAtEachEnd - 1, 'z');
  EXPECT_NE(driver::transcript_text({finished_run(start + "e" + end)})
                .find("  stdout: " + text::quoted(start + "e" + end) + "\n"),
            std::string::npos);
  EXPECT_NE(driver::transcript_text({finished_run(start + "mm" + end)})
                .find("  stdout: " + text::quoted(start) + " ... (1 byte left out here) ... " +
                      text::quoted("m" + end) + "\n"),
            std::string::npos);
  EXPECT_NE(driver::transcript_text({finished_run(start + "mmmm" + end)})
                .find("  stdout: " + text::quoted(start) + " ... (3 bytes left out here) ... " +
                      text::quoted("m" + end) + "\n"),
            std::string::npos);
}

// A setup that prints 500 debug lines before its error: the error, its last line, stays.
TEST(Transcript, TheLastLineOfAChattyRunStays) {
  std::string printed;
  for (int i = 1; i <= 500; ++i)
    printed += "debug: step " + std::to_string(i) + " of the setup went as planned\n";
  printed += "error: could not write the ready marker\n";
  const std::string text = driver::transcript_text({finished_run(printed)});
  EXPECT_NE(text.find("error: could not write the ready marker\\n\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("debug: step 1 of"), std::string::npos) << text;
  EXPECT_NE(text.find(" bytes left out here) ... "), std::string::npos) << text;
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

namespace {

// What the scenario's line reader took in: each line with the moment it came, counted from
// the start of the last run started before it.
TEST(Transcript, ShowsWhatTheScenarioReadWithTheMomentOfEachLine) {
  const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  auto poller = std::make_shared<driver::RunRecord>();
  poller->request.program = "/opt/zarn";
  poller->request.arguments = {"poll"};
  poller->background = true;
  poller->outputs_handed_over = true;
  poller->started = start;
  auto lines = std::make_shared<driver::CaptureBuffer>();
  lines->append_line("first", start + std::chrono::milliseconds(250));
  lines->append_line("second", start + std::chrono::milliseconds(2600));
  poller->read_by_the_scenario = lines;
  auto send = finished_run("");
  send->started = start + std::chrono::milliseconds(1500);
  const std::string text = driver::transcript_text({poller, send});
  EXPECT_NE(text.find("  stdout: read by the scenario itself, line by line:\n"
                      "    \"first\\n\", 0.250 s after run 1 started\n"
                      "    \"second\\n\", 1.100 s after run 2 started\n"
                      "  stderr: (read by the scenario itself, not recorded)\n"),
            std::string::npos)
      << text;
  poller->read_by_the_scenario = std::make_shared<driver::CaptureBuffer>();
  EXPECT_NE(driver::transcript_text({poller}).find(
                "  stdout: read by the scenario itself: no line came\n"),
            std::string::npos);
}

}  // namespace
