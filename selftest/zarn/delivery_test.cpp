// The delivery promise: a message is stored or the sender is told it was not; once stored it
// is handed out, even when no poller could be woken; a claim names its poller so that a
// process id given again to another process does not hide a message for ever.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/thread.hpp"
#include "zarn_run.hpp"

namespace zarn_test {
namespace {

using testing::HasSubstr;
using namespace std::chrono_literals;

// A sender whose wake-up fails has still stored its message: exit 0 and a warning, and a
// poller that waits without being woken finds the message on its own.
TEST(Send, WhoseWakeUpFailsStillSucceedsAndThePollerFindsTheMessage) {
  TempHome home;
  platform::Child poller = Zarn(home, {"poll", "box", "--setup", "--once"}).start();
  ASSERT_TRUE(wait_for_file(home.perch("box") / "ready"));
  std::this_thread::sleep_for(500ms);
  const Result send =
      Zarn(home, {"send", "box", "me"}).double_with("wake_fails").input("hi\n").run();
  EXPECT_EQ(send.code, 0);
  EXPECT_THAT(send.err, HasSubstr("SENT:box"));
  EXPECT_THAT(send.err, HasSubstr("warning"));
  EXPECT_THAT(send.err, HasSubstr("is stored"));
  const Result poll = finish(poller, 20s);
  EXPECT_EQ(poll.code, 0);
  EXPECT_EQ(poll.out, "hi\n__REPLY_TO__:me\n");
}

// Once the message is stored, a confirmation that cannot be written does not make the run
// look failed: a sender that retried on failure would send it twice.
TEST(Send, WhoseConfirmationCannotBeWrittenStillExits0) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a POSIX shell to redirect the output";
#endif
  for (const char* redirection : {"2>/dev/full", "2>&-"}) {
    SCOPED_TRACE(redirection);
    TempHome home;
    Zarn(home, {"setup", "box"}).run();
    const Result send =
        Zarn(home, {"send", "box", "me"}).input("once\n").redirect_output(redirection).run();
    EXPECT_EQ(send.code, 0);
    EXPECT_EQ(poll_once(home, "box"), "once\n__REPLY_TO__:me\n");
  }
}

TEST(Send, OfABodyBeyondTheLimitStoresNothing) {
  TempHome home;
  Zarn(home, {"setup", "box"}).run();
  const Result send =
      Zarn(home, {"send", "box", "me"}).input(std::string(16 * 1024 * 1024 + 1, 'x')).run();
  EXPECT_EQ(send.code, 1);
  EXPECT_THAT(send.err, HasSubstr("longer than 16777216 bytes"));
  EXPECT_EQ(home.inbox_entries("box"), 0u);
  const Result at_limit =
      Zarn(home, {"send", "box", "me"}).input(std::string(16 * 1024 * 1024, 'x')).run();
  EXPECT_EQ(at_limit.code, 0) << at_limit.err;
  EXPECT_EQ(poll_once(home, "box").size(), 16u * 1024 * 1024 + 1 + 16);
}

}  // namespace
}  // namespace zarn_test
