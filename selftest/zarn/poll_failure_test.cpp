// poll when its output fails, and when the inbox holds what it cannot hand out: a message
// leaves the inbox only once it has been written out, and nothing is deleted unread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/thread.hpp"
#include "zarn_run.hpp"

namespace zarn_test {
namespace {

using testing::HasSubstr;
using namespace std::chrono_literals;

// Goes through std::generic_category, so the expected text follows the platform's own wording for
// the errno value instead of a fixed string.
std::string failure_text(int cause) {
  return "cannot write to standard output: " + std::generic_category().message(cause);
}

// The name becomes the test's suffix, the redirection is shell text that redirect_output adds to
// the command, and the cause is the errno that a write must then meet.
struct BrokenOutputCase {
  const char* name;
  const char* redirection;
  int cause;
};

class PollIntoBrokenOutput : public testing::TestWithParam<BrokenOutputCase> {};

TEST_P(PollIntoBrokenOutput, KeepsTheMessageAndFails) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a POSIX shell to redirect the output";
#endif
  TempHome home;
  Zarn(home, {"setup", "box"}).run();
  ASSERT_EQ(Zarn(home, {"send", "box", "me"}).input("kept\n").run().code, 0);
  const Result poll =
      Zarn(home, {"poll", "box", "--once"}).redirect_output(GetParam().redirection).run();
  EXPECT_EQ(poll.code, 1);
  EXPECT_THAT(poll.err, HasSubstr(failure_text(GetParam().cause)));
  // Counted before poll_once, which takes the message out; that second poll then shows the kept
  // message is still whole and can be handed out.
  EXPECT_EQ(home.inbox_entries("box"), 1u);
  EXPECT_EQ(poll_once(home, "box"), "kept\n__REPLY_TO__:me\n");
}

// Every write to /dev/full fails with ENOSPC, while ">&-" starts the program with descriptor 1
// closed, so its writes fail with EBADF.
INSTANTIATE_TEST_SUITE_P(Outputs, PollIntoBrokenOutput,
                         testing::Values(BrokenOutputCase{"FullDevice", ">/dev/full", ENOSPC},
                                         BrokenOutputCase{"ClosedOutput", ">&-", EBADF}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(PollIntoBrokenOutput, OfAWokenPollerPutsTheMessageBack) {
  TempHome home;
  platform::Child poller = Zarn(home, {"poll", "box", "--setup", "--once"}).start();
  ASSERT_TRUE(wait_for_file(home.perch("box") / "ready"));
  // The ready file may appear before the poller has reached its wait, and this test is about one
  // that is woken from it.
  std::this_thread::sleep_for(kSettle);
  poller.stdout_pipe().close();  // the reader goes before anything is written
  // The send must still succeed: the broken pipe is the poller's failure, not the sender's.
  ASSERT_EQ(Zarn(home, {"send", "box", "me"}).input("kept\n").run().code, 0);
  const Result poll = finish(poller, 10s);
  EXPECT_EQ(poll.code, 1);
  EXPECT_THAT(poll.err, HasSubstr("cannot write to standard output"));
  EXPECT_EQ(poll_once(home, "box"), "kept\n__REPLY_TO__:me\n");
}

TEST(BrokenOutput, FailsACommandThatPrints) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a POSIX shell to redirect the output";
#endif
  TempHome home;
  Zarn(home, {"setup", "shown"}).run();
  const Result resume = Zarn(home, {"session-resume"}).redirect_output(">/dev/full").run();
  EXPECT_EQ(resume.code, 1);
  EXPECT_THAT(resume.err, HasSubstr(failure_text(ENOSPC)));
  // The same command with its output intact shows that only the redirection made the first run
  // fail.
  const Result shown = Zarn(home, {"session-resume"}).run();
  EXPECT_EQ(shown.code, 0);
  EXPECT_EQ(shown.out, "shown\n");
}

// A stored message's name that sorts before anything zarn writes now.
constexpr const char* kOlderFile = "00000000000000000001-1-0.msg";

TEST(PollInbox, SetsAsideAFileThatIsNoMessageAndSaysWhere) {
  TempHome home;
  Zarn(home, {"setup", "box"}).run();
  // The name sorts ahead of the real message's, so a poll going in name order meets the bad file
  // first and must get past it to hand out "fine".
  home.write(fs::path(".qmr/zarnery/box/inbox") / kOlderFile, "no header here");
  ASSERT_EQ(Zarn(home, {"send", "box", "me"}).input("fine\n").run().code, 0);
  platform::Child poller = Zarn(home, {"poll", "box", "--once"}).start();
  const Result poll = finish(poller, 10s);
  EXPECT_EQ(poll.code, 0);
  EXPECT_EQ(poll.out, "fine\n__REPLY_TO__:me\n");
  EXPECT_THAT(poll.err, HasSubstr("warning"));
  EXPECT_THAT(poll.err, HasSubstr(kOlderFile));
  EXPECT_THAT(poll.err, HasSubstr("damaged"));
  EXPECT_EQ(home.inbox_entries("box"), 0u);
  const fs::path aside = home.perch("box") / "damaged" / kOlderFile;
  ASSERT_TRUE(fs::exists(aside));
  // The same 14 bytes must be there: the file is moved aside, not emptied or cut short.
  EXPECT_EQ(fs::file_size(aside), std::string("no header here").size());
}

}  // namespace
}  // namespace zarn_test
