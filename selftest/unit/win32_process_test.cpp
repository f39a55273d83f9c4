// Child processes on Windows: command-line quoting, environment, exit codes, termination,
// pipes and inherited input.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/error_text.hpp"
#include "platform/process.hpp"
#include "platform/system_message.hpp"
#include "platform/win32/start_attempts.hpp"
#include "win32_test_support.hpp"

namespace {

using win32_test::run_child;
using win32_test::split_entries;
using win32_test::start_child;
using Clock = std::chrono::steady_clock;

// Arguments that a naive quoting would change: blanks, quotes, backslashes before quotes
// and at the end, empty texts, characters beyond ASCII.
const std::vector<std::string> kHostileArguments = {
    "",
    " ",
    "plain",
    "two words",
    "tab\there",
    "\t",
    "line\nfeed",
    "vertical\vtab",
    "\"",
    "\"\"",
    "say \"hi\"",
    "a\"b",
    "\\",
    "\\\\",
    "trailing\\",
    "trailing two\\\\",
    "C:\\path with space\\",
    "\\\"",
    "a\\\"b",
    "a\\\\\"b",
    "a\\\\\\\"b",
    "\\\\server\\share\\",
    "back\\slash inside",
    "'single'",
    "%PATH%",
    "^&|<>()",
    "*?[]",
    "-",
    "--flag=value with \"quotes\" and \\\\",
    "\xC3\xA9t\xC3\xA9 \xE2\x9C\x93 \xF0\x9D\x84\x9E",
};

TEST(Win32Process, HostileArgumentsReachTheChildRuntimeUnchanged) {
  // The first argument tells the child what to do and is not part of what it prints back, so the
  // output is compared with the hostile list alone.
  std::vector<std::string> arguments{"args"};
  arguments.insert(arguments.end(), kHostileArguments.begin(), kHostileArguments.end());
  const auto result = run_child(arguments);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(split_entries(result.out), kHostileArguments);
}

TEST(Win32Process, HostileArgumentsReachTheSuitesOwnArgumentReader) {
  std::vector<std::string> arguments{"platform-args"};
  arguments.insert(arguments.end(), kHostileArguments.begin(), kHostileArguments.end());
  EXPECT_EQ(split_entries(run_child(arguments).out), kHostileArguments);
}

TEST(Win32Process, EachArgumentIsAlsoRightOnItsOwn) {
  // A quoting fault can hide in a long line where a neighbour restores the balance.
  for (const std::string& argument : kHostileArguments) {
    EXPECT_EQ(split_entries(run_child({"args", argument, "next"}).out),
              (std::vector<std::string>{argument, "next"}))
        << "argument: " << argument;
  }
}

TEST(Win32Process, TextsThatNoCommandLineCanCarryAreRefused) {
  // Each request has one fault: a NUL in an argument, in a name or in a value, an empty name, a
  // name with = in it, and a quote in the program path. The lengths 10, 8 and 11 are given because
  // a plain literal would stop at its NUL. The NUL in the value matters most: in an environment
  // block it would end the entry, and PATH=evil would become an entry of its own.
  const std::vector<platform::SpawnRequest> requests = {
      {.program = win32_test::child_path(),
       .arguments = {std::string("nul\0inside", 10)},
       .environment = {},
       .inherit_stdin = false},
      {.program = win32_test::child_path(),
       .arguments = {},
       .environment = {{std::string("NUL\0NAME", 8), "x"}},
       .inherit_stdin = false},
      {.program = win32_test::child_path(),
       .arguments = {},
       .environment = {{"SUITE_VALUE", std::string("x\0PATH=evil", 11)}},
       .inherit_stdin = false},
      {.program = win32_test::child_path(),
       .arguments = {},
       .environment = {{"", "x"}},
       .inherit_stdin = false},
      {.program = win32_test::child_path(),
       .arguments = {},
       .environment = {{"A=B", "x"}},
       .inherit_stdin = false},
      {.program = "C:\\quote\"in\\path.exe",
       .arguments = {},
       .environment = {},
       .inherit_stdin = false},
  };
  for (const platform::SpawnRequest& request : requests) {
    const platform::Result<platform::Child> child = platform::Child::spawn(request);
    ASSERT_FALSE(child.has_value());
    EXPECT_EQ(child.error(), std::errc::invalid_argument);
  }
}

// The child's environment entries whose name equals `name` without regard to case.
std::vector<std::string> entries_named(const std::string& environment, const std::string& name) {
  std::vector<std::string> found;
  for (const std::string& entry : split_entries(environment)) {
    // The search for = starts at the second character, as the system's own entries begin with one:
    // =C:=C:\work has the name =C:. An entry without a further = counts as a name in full.
    const std::string entry_name = entry.substr(0, entry.find('=', 1));
    // With both ends given, std::equal also compares the lengths, so PATH does not match PATHEXT.
    if (std::equal(entry_name.begin(), entry_name.end(), name.begin(), name.end(),
                   [](char a, char b) { return std::toupper(a) == std::toupper(b); })) {
      found.push_back(entry);
    }
  }
  return found;
}

TEST(Win32Process, EnvironmentChangesMatchNamesWithoutRegardToCase) {
  win32_test::ScopedEnv inherited(L"Suite_Win32_Inherited", L"from parent");
  win32_test::ScopedEnv removed(L"Suite_Win32_Removed", L"gone");
  win32_test::ScopedEnv kept(L"Suite_Win32_Kept", L"kept value");
  // The names are spelled unlike the parent's on purpose. The last change to a name wins, value
  // and spelling alike: Suite_Win32_New=first gives way to SUITE_WIN32_NEW=second, and one entry
  // is left.
  const auto out = run_child({"environ"}, {{"SUITE_WIN32_INHERITED", "replaced"},
                                           {"suite_win32_removed", std::nullopt},
                                           {"Suite_Win32_New", "first"},
                                           {"SUITE_WIN32_NEW", "second"},
                                           {"Suite_Win32_Absent", std::nullopt}})
                       .out;
  EXPECT_EQ(entries_named(out, "SUITE_WIN32_INHERITED"),
            std::vector<std::string>{"SUITE_WIN32_INHERITED=replaced"});
  EXPECT_TRUE(entries_named(out, "SUITE_WIN32_REMOVED").empty());
  EXPECT_EQ(entries_named(out, "SUITE_WIN32_NEW"),
            std::vector<std::string>{"SUITE_WIN32_NEW=second"});
  // A variable that no change names keeps the parent's spelling as well as its value.
  EXPECT_EQ(entries_named(out, "SUITE_WIN32_KEPT"),
            std::vector<std::string>{"Suite_Win32_Kept=kept value"});
  // Removing a variable that was not there is no error and leaves no empty entry behind.
  EXPECT_TRUE(entries_named(out, "SUITE_WIN32_ABSENT").empty());
}

TEST(Win32Process, EnvironmentValuesBeyondAsciiArriveIntact) {
  const std::string value = "C:\\Users\\J\xC3\xB6rg\\\xE6\x97\xA5\xE6\x9C\xAC";
  const auto out = run_child({"environ"}, {{"SUITE_WIN32_HOME", value}}).out;
  EXPECT_EQ(entries_named(out, "SUITE_WIN32_HOME"),
            std::vector<std::string>{"SUITE_WIN32_HOME=" + value});
}

TEST(Win32Process, ExitCodesAreReadAsSigned32BitValues) {
  // Windows holds an exit code as 32 unsigned bits; from 2147483648 on, the signed reading is
  // 4294967296 less, so 3221225477 becomes -1073741819. The lowest value is written as -2147483647
  // - 1 because 2147483648 does not fit an int before the minus is applied.
  const std::vector<std::pair<std::string, std::int32_t>> cases = {
      {"0", 0},
      {"1", 1},
      {"101", 101},
      {"256", 256},
      {"-1", -1},
      {"3221225477", -1073741819},  // 0xC0000005, an access violation
      {"2147483647", 2147483647},
      {"2147483648", -2147483647 - 1},
  };
  for (const auto& [given, expected] : cases) {
    platform::Child child = start_child({"exit", given});
    EXPECT_EQ(win32_test::exit_code(child), expected) << "exit " << given;
    // Looking again after the end gives the same status.
    const platform::Result<std::optional<platform::ExitStatus>> again = child.try_wait();
    // Two things are asked here: that the look itself succeeded, and that it found a status. A
    // process still running would give a result with no status in it.
    ASSERT_TRUE(again && again.value().has_value());
    EXPECT_EQ(again.value()->code, expected);
  }
}

TEST(Win32Process, KillEndsTheProcessWithExitCodeOne) {
  platform::Child child = start_child({"sleep", "60000"});
  // Without this check, a child that had failed early with code 1 would look the same as one that
  // was killed.
  EXPECT_TRUE(win32_test::still_running(child));
  const platform::Result<void> killed = child.kill();
  EXPECT_TRUE(killed) << killed.error().message();
  EXPECT_EQ(win32_test::exit_code(child), 1);
  // Killing a process that has ended is no error.
  const platform::Result<void> again = child.kill();
  EXPECT_TRUE(again) << again.error().message();
}

TEST(Win32Process, KillOfAProcessThatEndedByItselfIsNoError) {
  platform::Child child = start_child({"exit", "5"});
  // Waited for behind the suite's back, so the child does not know it has ended.
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, child.id());
  ASSERT_NE(process, nullptr);
  // Waiting on a handle of its own makes sure the process is over before kill is called, while the
  // child object has not been asked for a status yet.
  ASSERT_EQ(::WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
  ::CloseHandle(process);
  const platform::Result<void> killed = child.kill();
  EXPECT_TRUE(killed) << killed.error().message();
  // The code is still the process's own 5; a kill that had taken effect would have left 1.
  EXPECT_EQ(win32_test::exit_code(child), 5);
}

TEST(Win32Process, FeedsInputAndReadsBothStreams) {
  // The length 14 keeps the NUL and what follows it: 6 bytes up to the line feed, the NUL, 6 for
  // binary and the last byte 0xFF. Input and output must both carry them without any change of
  // text mode.
  const auto result = run_child({"cat"}, {}, std::string("hello\n\0binary\xff", 14));
  // In this mode the child ends with 7 and writes err to its error stream, so one run checks the
  // input, both outputs and the exit code together.
  EXPECT_EQ(result.code, 7);
  EXPECT_EQ(result.out, std::string("hello\n\0binary\xff", 14));
  EXPECT_EQ(result.err, "err");
}

TEST(Win32Process, WithoutInputOrWithAnEmptyOneTheChildReadsEndOfInput) {
  // The child copies its input until the end of it, so a standard input left open would keep it
  // waiting in either case.
  EXPECT_EQ(run_child({"cat"}).out, "");
  EXPECT_EQ(run_child({"cat"}, {}, std::string()).out, "");
}

TEST(Win32Process, ManyBytesOnOneStreamDoNotStall) {
  // 8388608 bytes are 8 MB, far more than a pipe buffers: the child can finish only if its output
  // is read while it still runs.
  const auto result = run_child({"spew", "8388608"});
  EXPECT_EQ(result.out.size(), 8388608u);
  EXPECT_EQ(result.out.find_first_not_of('\0'), std::string::npos);
  EXPECT_FALSE(result.timed_out);
}

// Nearly 4 GB would take far past the deadline to read: past the bound the child is
// ended, what it wrote meanwhile is counted and not kept.
TEST(Win32Process, OutputPastTheBoundEndsTheChildAndIsCountedNotKept) {
  platform::Child child = start_child({"spew", "4000000000"});
  // The last argument is the bound, 4096 bytes kept of a stream; the 60 seconds are there only to
  // be missed if the bound does not work.
  const auto output = child.communicate(std::nullopt, Clock::now() + std::chrono::seconds(60),
                                        std::chrono::milliseconds(500), 4096);
  // The bound ended this run, not the deadline, and the two must stay apart for the caller.
  EXPECT_FALSE(output.timed_out);
  // Exactly the first 4096 bytes are kept. How many more came before the child was ended depends
  // on timing, so the count is only checked to be above 0.
  EXPECT_EQ(output.out, std::string(4096, '\0'));
  EXPECT_GT(output.out_left_out, 0u);
  EXPECT_EQ(output.err_left_out, 0u);
}

TEST(Win32Process, ChildClosingItsInputEarlyIsNoError) {
  // 4 << 20 bytes (4194304) do not fit in the pipe, so writing is still under way when the child
  // closes its end. The failed write must neither stall the run nor hide the child's output.
  const auto result = run_child({"close-input"}, {}, std::string(4 << 20, 'x'));
  EXPECT_EQ(result.out, "closed");
  EXPECT_FALSE(result.timed_out);
}

TEST(Win32Process, AProcessLeftBehindHoldingThePipesIsReadOnlyBriefly) {
  platform::Child child = start_child({"leave-behind", "20000"});
  // The child ends at once but its output pipe stays open in the process it left behind. The 500
  // ms limit how long reading goes on after that, well within the deadline of 60 seconds.
  const auto output = child.communicate(std::nullopt, Clock::now() + std::chrono::seconds(60),
                                        std::chrono::milliseconds(500));
  ASSERT_TRUE(output.out.starts_with("parent ")) << output.out;
  // The child prints the word parent, a blank and the id of the process it left behind; the number
  // starts after those 7 characters.
  const auto left_behind = static_cast<DWORD>(std::stoul(output.out.substr(7)));
  // SYNCHRONIZE is needed to look whether the process still runs, PROCESS_TERMINATE to end it at
  // the close of this test.
  const HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, left_behind);
  ASSERT_NE(process, nullptr);
  // Had reading waited for the pipes to close, it would have waited for this process.
  EXPECT_EQ(::WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(output.timed_out);
  ::TerminateProcess(process, 1);
  ::CloseHandle(process);
}

TEST(Win32Process, DroppingAChildEndsWhatItLeftBehind) {
  // Declared outside the block so that it outlives the child, whose destruction is what is being
  // tested.
  HANDLE left_behind = nullptr;
  {
    platform::Child child = start_child({"leave-behind", "20000"});
    const auto output = child.communicate(std::nullopt, Clock::now() + std::chrono::seconds(60),
                                          std::chrono::milliseconds(500));
    ASSERT_TRUE(output.out.starts_with("parent ")) << output.out;
    // The handle is opened while the process still runs. Opened by id after the block, it could
    // fail or reach another process that has been given the same id. It has no right to terminate,
    // as dropping the child has to do that.
    left_behind =
        ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(output.out.substr(7))));
    ASSERT_NE(left_behind, nullptr);
    // A wait of 0 ms only looks: a timeout means the process is still running, so its end below
    // comes from dropping the child.
    EXPECT_EQ(::WaitForSingleObject(left_behind, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  }
  // Its job ended with it.
  EXPECT_EQ(::WaitForSingleObject(left_behind, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  ::CloseHandle(left_behind);
}

TEST(Win32Process, EndAllChildrenEndsEveryLiveJob) {
  platform::Child first = start_child({"sleep", "60000"});
  platform::Child second = start_child({"sleep", "60000"});
  platform::end_all_children();
  // The second call may meet children that the first has already ended, and must do no harm.
  platform::end_all_children();
  // Both children would sleep for far longer than the test, so the code 1 shows that they were
  // ended from outside, as by kill.
  EXPECT_EQ(win32_test::exit_code(first), 1);
  EXPECT_EQ(win32_test::exit_code(second), 1);
  // A child started afterwards is not touched by the earlier calls.
  EXPECT_EQ(run_child({"print", "later"}).out, "later");
}

TEST(Win32Process, DeadlineLeavesTheProcessRunning) {
  platform::Child child = start_child({"sleep", "60000"});
  const auto output = child.communicate(std::nullopt, Clock::now() + std::chrono::milliseconds(200),
                                        std::chrono::milliseconds(100));
  // A passed deadline is only reported. Ending the process is left to the caller, which is why the
  // test kills it itself.
  EXPECT_TRUE(output.timed_out);
  EXPECT_TRUE(win32_test::still_running(child));
  EXPECT_TRUE(child.kill());
  EXPECT_EQ(win32_test::exit_code(child), 1);
}

TEST(Win32Process, RunsStartedAtOnceOnTwoThreadsNeverHoldEachOthersPipes) {
  // A new process can inherit whatever inheritable handles are open at the moment it is created,
  // so a start on one thread could pick up pipe ends meant for the other's child. That depends on
  // timing, hence several rounds.
  for (int round = 0; round < 8; ++round) {
    // Both threads start their run once both are there. A spin, not std::latch: the latch
    // of the mingw-w64 build's library can miss its wake-up, and the round then waited for
    // ever (seen under Wine about once in fifteen runs of this test).
    std::atomic<int> arrived{0};
    // Each thread adds itself and yields until the count is 2, so neither start gets a lead from
    // the time it takes to create the thread.
    const auto arrive_and_wait = [&arrived] {
      arrived.fetch_add(1);
      while (arrived.load() < 2)
        std::this_thread::yield();
    };
    // Empty at first, as the child is made on the other thread; it may be read here only after the
    // join.
    std::optional<platform::Child> long_run;
    std::thread starter([&] {
      arrive_and_wait();
      long_run = start_child({"sleep", "20000"});
    });
    arrive_and_wait();
    platform::Child short_run = start_child({"print", "quick"});
    // The join makes the write to long_run visible to this thread, and it has to come before the
    // checks below.
    starter.join();
    // Were the long run holding the short run's output pipe, reading would end only when
    // the long run ends: neither the deadline nor the drain comes sooner.
    const auto output = short_run.communicate(std::nullopt, Clock::now() + std::chrono::seconds(60),
                                              std::chrono::seconds(60));
    // The long run must still be alive here: had it ended, the output could have come to its end
    // by that alone, and the next check would prove nothing.
    ASSERT_TRUE(win32_test::still_running(*long_run)) << "round " << round;
    EXPECT_EQ(output.out, "quick");
    (void)long_run->kill();
    (void)long_run->wait();
  }
}

TEST(Win32Process, BackgroundRunsReadTheSuitesOwnInput) {
  HANDLE read_end = nullptr, write_end = nullptr;
  // Without security attributes CreatePipe makes both handles non-inheritable, which is the state
  // this test needs.
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
  platform::Pipe suite_input(reinterpret_cast<std::intptr_t>(read_end));
  platform::Pipe feeder(reinterpret_cast<std::intptr_t>(write_end));
  std::optional<platform::Child> child;
  {
    // The suite's input is not inheritable; the child still gets it.
    win32_test::ScopedStdHandle input(STD_INPUT_HANDLE, read_end);
    // The start happens inside the block because the replaced standard input is in place only
    // there; true asks for the suite's input in place of a pipe.
    child = start_child({"cat"}, {}, true);
  }
  // With inherited input there is no pipe of the child's own to feed, so the text goes in through
  // feeder.
  EXPECT_FALSE(child->stdin_pipe().is_open());
  const platform::Result<void> fed = feeder.write_all("from the suite's input\n");
  EXPECT_TRUE(fed) << fed.error().message();
  // The child reads until its input ends, and that comes only when the writing end is closed;
  // without this it would run into the deadline.
  feeder.close();
  const auto output = child->communicate(std::nullopt, Clock::now() + std::chrono::seconds(30),
                                         std::chrono::seconds(5));
  EXPECT_EQ(output.out, "from the suite's input\n");
  EXPECT_EQ(win32_test::exit_code(*child), 7);
}

TEST(Win32Process, PipesReadAndWriteDirectly) {
  platform::Child child = start_child({"cat"});
  const platform::Result<void> written = child.stdin_pipe().write_all("line\n");
  EXPECT_TRUE(written) << written.error().message();
  char buffer[64];
  // The child must pass the line on while its input is still open. A child that held it back until
  // the end of its input would leave this read waiting.
  const platform::Result<std::size_t> n = child.stdout_pipe().read(buffer, sizeof buffer);
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(std::string(buffer, n.value()), "line\n");
  // This ends the child's input and so the child itself, which the next read and the exit code
  // rely on.
  child.stdin_pipe().close();
  // After the child has ended its output, a read gives the end: 0 bytes and no error.
  const platform::Result<std::size_t> end = child.stdout_pipe().read(buffer, sizeof buffer);
  ASSERT_TRUE(end) << end.error().message();
  EXPECT_EQ(end.value(), 0u);
  EXPECT_EQ(win32_test::exit_code(child), 7);
}

TEST(Win32Process, WritingToAChildThatHasGoneIsAnError) {
  platform::Child child = start_child({"exit", "0"});
  // Waiting for the end first makes sure that nobody reads the pipe any more. Written earlier,
  // part of the text could still go into the buffer.
  EXPECT_EQ(win32_test::exit_code(child), 0);
  const platform::Result<void> written = child.stdin_pipe().write_all(std::string(1 << 20, 'x'));
  ASSERT_FALSE(written);
  // Unlike communicate, which passes over a child that stops reading, a direct write reports it to
  // the caller.
  EXPECT_EQ(written.error(), std::errc::broken_pipe) << written.error().message();
}

TEST(Win32Process, ProgramThatCannotStartGivesTheSystemError) {
  const platform::Result<platform::Child> child =
      platform::Child::spawn({.program = "C:\\nonexistent\\zarn.exe",
                              .arguments = {},
                              .environment = {},
                              .inherit_stdin = false});
  ASSERT_FALSE(child.has_value());
  const std::error_code& error = child.error();
  // The system's error is compared with a portable condition, so the code itself may be another
  // number; the value is printed to show which one came.
  EXPECT_EQ(error, std::errc::no_such_file_or_directory) << error.value();
  EXPECT_NE(platform::describe_error(error).find(", kind: not found)"), std::string::npos)
      << platform::describe_error(error);
  // The start goes through several calls; the error names the one that failed.
  EXPECT_EQ(platform::describe_error(error).rfind("CreateProcessW: ", 0), 0u)
      << platform::describe_error(error);
}

// A start is tried again only while the system loses the new process, and at most
// kProcessStartAttempts times; every other error ends it at once.
TEST(Win32Process, StartIsTriedAgainOnlyWhenTheNewProcessIsLost) {
  using platform::win32::kProcessStartAttempts;
  struct Case {
    const char* what;
    std::vector<DWORD> errors;  // the error of each failing call, then success
    bool started;
    int calls;
    DWORD last_error;
  };
  // In the last case call 0 loses the process and is tried again, and call 1 finds no file, which
  // ends it after 2 calls. The case that is lost every time holds one error more than the attempts
  // allowed, so a loop that went one too far would fail again and show in the count.
  const std::vector<Case> cases = {
      {"first call starts", {}, true, 1, 0},
      {"lost twice, then starts", {ERROR_INTERNAL_ERROR, ERROR_INTERNAL_ERROR}, true, 3, 0},
      {"lost every time", std::vector<DWORD>(kProcessStartAttempts + 1, ERROR_INTERNAL_ERROR),
       false, kProcessStartAttempts, ERROR_INTERNAL_ERROR},
      {"another error", {ERROR_ACCESS_DENIED}, false, 1, ERROR_ACCESS_DENIED},
      {"lost, then another error",
       {ERROR_INTERNAL_ERROR, ERROR_FILE_NOT_FOUND},
       false,
       2,
       ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    int calls = 0;
    ::SetLastError(0);
    // The callable stands in for the system call: it returns TRUE or FALSE and leaves the reason
    // in the thread's last error, where start_with_attempts has to look for it.
    const bool started = platform::win32::start_with_attempts([&] {
      const auto call = static_cast<std::size_t>(calls++);
      // Once the listed errors are used up the call succeeds; an empty list therefore starts at
      // the first call, where 0 equals the size.
      if (call == c.errors.size()) return TRUE;
      ::SetLastError(c.errors[call]);
      return FALSE;
    });
    EXPECT_EQ(started, c.started) << c.what;
    EXPECT_EQ(calls, c.calls) << c.what;
    if (!c.started) {
      // The caller learns the reason only through GetLastError, so the error of the last failing
      // call has to survive the attempts. After a success it has no meaning and is not looked at.
      EXPECT_EQ(::GetLastError(), c.last_error) << c.what;
    }
  }
}

// The program is one that Windows has, so a refusal cannot come from its absence; should it start
// all the same, exit 0 ends it at once.
TEST(Win32Process, ProgramsAreNeverSearchedFor) {
  // A bare name would be found on the search path if the system looked for it.
  EXPECT_FALSE(platform::Child::spawn({.program = "cmd.exe",
                                       .arguments = {"/c", "exit 0"},
                                       .environment = {},
                                       .inherit_stdin = false}));
}

TEST(Win32Process, SystemErrorsShowTheSystemsMessageText) {
  const std::error_code denied(ERROR_ACCESS_DENIED, std::system_category());
  const std::string message = platform::system_message(ERROR_ACCESS_DENIED);
  EXPECT_FALSE(message.empty());
  // Windows ends its message texts with a line break, which would tear apart the one line that
  // describe_error builds around the text.
  EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
  EXPECT_EQ(message.find("Unknown error"), std::string::npos);
  // ERROR_ACCESS_DENIED is 5. The message is in the system's language, so the expected text is
  // built from it and only the part in brackets is fixed; the plain form leaves out the kind.
  EXPECT_EQ(platform::describe_error(denied), message + " (os error 5, kind: permission denied)");
  EXPECT_EQ(platform::describe_error_plain(denied), message + " (os error 5)");
}

}  // namespace
