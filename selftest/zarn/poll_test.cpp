// poll: stored messages, waking, deferred sends, and pollers racing with deliveries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "zarn_run.hpp"

namespace zarn_test {
namespace {

using testing::HasSubstr;
using namespace std::chrono_literals;

bool still_running(platform::Child& child) {
  const platform::Result<std::optional<platform::ExitStatus>> look = child.try_wait();
  return look && !look.value();
}

TEST(Poll, HandsOutAStoredMessageAtOnce) {
  TempHome home;
  Zarn(home, {"setup", "spooltest"}).run();
  ASSERT_EQ(Zarn(home, {"deliver", "spooltest", "sender2"}).input("spooled message\n").run().code,
            0);
  platform::Child poller = Zarn(home, {"poll", "spooltest", "--once"}).start();
  const Result poll = finish(poller, 10s);
  EXPECT_EQ(poll.code, 0);
  EXPECT_EQ(poll.out, "spooled message\n__REPLY_TO__:sender2\n");
  EXPECT_EQ(home.inbox_entries("spooltest"), 0u);
}

TEST(Poll, OfAMissingPerchFails) {
  TempHome home;
  const Result poll = Zarn(home, {"poll", "nothere", "--once"}).run();
  EXPECT_EQ(poll.code, 1);
  EXPECT_THAT(poll.err, HasSubstr("NO_PERCH:nothere"));
}

TEST(Poll, WaitingPollerIsWokenByADelivery) {
  TempHome home;
  platform::Child poller = Zarn(home, {"poll", "p2ptest", "--setup", "--once"}).start();
  ASSERT_TRUE(wait_for_file(home.perch("p2ptest") / "ready"));
  std::this_thread::sleep_for(kSettle);
  const Result deliver =
      Zarn(home, {"deliver", "p2ptest", "sender"}).input("hello via tcp\n").run();
  EXPECT_THAT(deliver.err, HasSubstr("SENT:p2ptest"));
  const Result poll = finish(poller, 10s);
  EXPECT_EQ(poll.code, 0);
  EXPECT_EQ(poll.out, "hello via tcp\n__REPLY_TO__:sender\n");
  EXPECT_THAT(poll.err, HasSubstr("READY:p2ptest"));
}

struct WakeCase {
  const char* name;
  std::vector<std::string> command;  // run against the waiting poller of perch "target"
  const char* handed_out;            // what the poller prints
};

void PrintTo(const WakeCase& c, std::ostream* out) {
  *out << c.name;
}

class WakeAlone : public testing::TestWithParam<WakeCase> {};

// A message reaches a waiting poller because it woke it: the poller (a double whose rescan is
// off) looks at its inbox only when woken, so it ends only if the command woke it.
TEST_P(WakeAlone, HandsOutTheMessageToAPollerThatNeverRescans) {
  const WakeCase& c = GetParam();
  TempHome home;
  Zarn(home, {"setup", "replier"}).run();
  Zarn(home, {"deliver", "replier", "target"}).input("a message to answer\n").run();
  platform::Child poller =
      Zarn(home, {"poll", "target", "--setup", "--once"}).double_with("poll_no_rescan").start();
  ASSERT_TRUE(wait_for_file(home.perch("target") / "ready"));
  std::this_thread::sleep_for(kSettle);
  const Result woke = Zarn(home, c.command).input("woken\n").run();
  EXPECT_EQ(woke.code, 0) << woke.err;
  const Result poll = finish(poller, 10s);
  EXPECT_EQ(poll.code, 0);
  EXPECT_EQ(poll.out, c.handed_out);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, WakeAlone,
    testing::Values(WakeCase{"Deliver", {"deliver", "target", "me"}, "woken\n__REPLY_TO__:me\n"},
                    WakeCase{"Send", {"send", "target", "me"}, "woken\n__REPLY_TO__:me\n"},
                    // the replier has heard from "target", so it may answer it
                    WakeCase{
                        "Reply", {"reply", "target", "replier"}, "woken\n__REPLY_TO__:replier\n"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Poll, DeferredSendWaitsForTheNextNormalOne) {
  TempHome home;
  platform::Child poller = Zarn(home, {"poll", "parent", "--setup", "--once"}).start();
  ASSERT_TRUE(wait_for_file(home.perch("parent") / "ready"));
  std::this_thread::sleep_for(kSettle);

  const Result deferred =
      Zarn(home, {"send", "parent", "notifier", "--deferred"}).input("DEFERRED_NOTICE\n").run();
  ASSERT_EQ(deferred.code, 0) << deferred.err;
  std::this_thread::sleep_for(kSettle);
  ASSERT_TRUE(still_running(poller)) << "a deferred send woke the poller";

  const Result normal = Zarn(home, {"send", "parent", "notifier"}).input("REAL_MESSAGE\n").run();
  ASSERT_EQ(normal.code, 0) << normal.err;
  const Result poll = finish(poller, 10s);
  EXPECT_EQ(poll.code, 0);
  EXPECT_EQ(poll.out,
            "DEFERRED_NOTICE\n__REPLY_TO__:notifier\nREAL_MESSAGE\n__REPLY_TO__:notifier\n");
}

// A deferred message never ends a poll by itself, even one already waiting when the poll
// starts: however late the poller starts, it waits for the next normal message.
TEST(Poll, StartedAfterADeferredSendWaitsForTheNextNormalOne) {
  TempHome home;
  Zarn(home, {"setup", "parent"}).run();
  const Result deferred =
      Zarn(home, {"send", "parent", "notifier", "--deferred"}).input("DEFERRED_NOTICE\n").run();
  ASSERT_EQ(deferred.code, 0) << deferred.err;
  platform::Child poller = Zarn(home, {"poll", "parent", "--once"}).start();
  std::this_thread::sleep_for(kSettle);
  const bool waited = still_running(poller);
  EXPECT_EQ(home.inbox_entries("parent"), 1u);

  const Result normal = Zarn(home, {"send", "parent", "notifier"}).input("REAL_MESSAGE\n").run();
  ASSERT_EQ(normal.code, 0) << normal.err;
  const Result poll = finish(poller, 10s);
  EXPECT_TRUE(waited) << "the deferred message ended the poll: " << poll.out;
  EXPECT_EQ(poll.code, 0);
  EXPECT_EQ(poll.out,
            "DEFERRED_NOTICE\n__REPLY_TO__:notifier\nREAL_MESSAGE\n__REPLY_TO__:notifier\n");
  EXPECT_EQ(home.inbox_entries("parent"), 0u);
}

TEST(Poll, StopEndsAWaitingPoller) {
  TempHome home;
  platform::Child poller = Zarn(home, {"poll", "brief", "--setup"}).start();
  ASSERT_TRUE(wait_for_file(home.perch("brief") / "ready"));
  std::this_thread::sleep_for(kSettle);
  Zarn(home, {"stop", "brief"}).run();
  const Result poll = finish(poller, 10s);
  EXPECT_EQ(poll.code, 0);
  EXPECT_THAT(poll.err, HasSubstr("STOPPED:brief"));
}

// Waits, bounded, until every message of the perch's inbox is handed out: whether it was.
bool inbox_drained(const TempHome& home, const std::string& id) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (home.inbox_entries(id) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(Poll, WithoutOnceKeepsHandingOutBatches) {
  TempHome home;
  platform::Child poller = Zarn(home, {"poll", "steady", "--setup"}).start();
  ASSERT_TRUE(wait_for_file(home.perch("steady") / "ready"));
  for (const char* body : {"first\n", "second\n"}) {
    Zarn(home, {"send", "steady", "me"}).input(body).run();
    // Handed out however slow the machine, and the poller waits on for the next batch.
    EXPECT_TRUE(inbox_drained(home, "steady"));
    std::this_thread::sleep_for(kSettle);
    EXPECT_TRUE(still_running(poller));
  }
  Zarn(home, {"stop", "steady"}).run();
  EXPECT_EQ(finish(poller, 10s).out, "first\n__REPLY_TO__:me\nsecond\n__REPLY_TO__:me\n");
}

// A message body that shows whether it arrived whole: its number, then a run of one
// letter long enough that the file takes several writes.
std::string numbered_body(int number) {
  return "message-" + std::to_string(number) + ":" +
         std::string(static_cast<std::size_t>(1 + (number * 7919) % 200000),
                     static_cast<char>('a' + number % 26)) +
         "\n";
}

// Sends `count` numbered messages from `threads` threads at once, each as its own sender.
void send_concurrently(const TempHome& home, const std::string& to, int count, int threads) {
  std::vector<std::thread> senders;
  for (int t = 0; t < threads; ++t) {
    senders.emplace_back([&home, &to, count, threads, t] {
      for (int number = t; number < count; number += threads) {
        const Result sent = Zarn(home, {"deliver", to, "s" + std::to_string(number)})
                                .input(numbered_body(number))
                                .run();
        EXPECT_EQ(sent.code, 0) << sent.err;
      }
    });
  }
  for (auto& sender : senders)
    sender.join();
}

// Every message handed out exactly once, whole, with its sender.
void expect_each_once(const std::string& handed_out, int count) {
  for (int number = 0; number < count; ++number) {
    const std::string expected =
        numbered_body(number) + "__REPLY_TO__:s" + std::to_string(number) + "\n";
    EXPECT_EQ(zarn_test::count(handed_out, expected), 1u) << "message " << number;
  }
  EXPECT_EQ(zarn_test::count(handed_out, "__REPLY_TO__:"), static_cast<std::size_t>(count));
}

TEST(PollRace, TwoPollersShareConcurrentDeliveriesExactlyOnce) {
  constexpr int kMessages = 60;
  TempHome home;
  Zarn(home, {"setup", "race"}).run();
  // Each poller's output is collected while it runs, so that it never blocks on a full pipe.
  Result results[2];
  std::vector<std::thread> collectors;
  for (Result& result : results) {
    collectors.emplace_back([&home, &result] {
      try {
        platform::Child poller = Zarn(home, {"poll", "race"}).start();
        result = finish(poller, 120s);
      } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
      }
    });
  }
  send_concurrently(home, "race", kMessages, 4);
  // Both pollers have read every message they claimed once the inbox is empty.
  const bool drained = inbox_drained(home, "race");
  Zarn(home, {"stop", "race"}).run();
  for (auto& collector : collectors)
    collector.join();
  ASSERT_TRUE(drained);
  EXPECT_EQ(results[0].code, 0);
  EXPECT_EQ(results[1].code, 0);
  expect_each_once(results[0].out + results[1].out, kMessages);
}

// A poll whose perch is stopped at any moment of its start ends like one that sees the stop
// as it waits ("STOPPED:<id>", exit 0), or finds no perch ("NO_PERCH:<id>", exit 1); never
// with the error its inbox or wake-ups gave on the way. A race test: many rounds, since one
// seldom meets the moment. Not on Windows, where a stop fails while a poller holds the
// perch's inbox open.
#ifndef _WIN32
TEST(PollRace, StoppedAsItStartsSaysStopped) {
  TempHome home;
  for (int round = 0; round < 150; ++round) {
    ASSERT_EQ(Zarn(home, {"setup", "p"}).run().code, 0);
    platform::Child poller = Zarn(home, {"poll", "p", "--once"}).start();
    ASSERT_EQ(Zarn(home, {"stop", "p"}).run().code, 0);
    const Result poll = finish(poller, 10s);
    const bool stopped = poll.code == 0 && poll.err == "STOPPED:p\n";
    const bool absent = poll.code == 1 && poll.err == "NO_PERCH:p\n";
    ASSERT_TRUE(stopped || absent)
        << "round " << round << ", exit " << poll.code << ": " << poll.err;
  }
}
#endif

TEST(PollRace, SuccessivePollsOnceMissNothing) {
  constexpr int kMessages = 30;
  TempHome home;
  Zarn(home, {"setup", "relay"}).run();
  std::thread sender([&home] { send_concurrently(home, "relay", kMessages, 2); });
  std::string handed_out;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (zarn_test::count(handed_out, "__REPLY_TO__:") < kMessages &&
         std::chrono::steady_clock::now() < deadline) {
    platform::Child poller = Zarn(home, {"poll", "relay", "--once"}).start();
    const Result poll = finish(poller, 30s);
    EXPECT_EQ(poll.code, 0);
    handed_out += poll.out;
  }
  sender.join();
  expect_each_once(handed_out, kMessages);
  EXPECT_EQ(home.inbox_entries("relay"), 0u);
}

// A claim locks the message where it lies and renames nothing, so that it needs no room the
// message does not already have: a rename to a longer name can need a directory block that
// a full disk no longer has. A second poller leaves the message to the first.
TEST(Claim, LeavesTheMessageWhereItLiesAndToItsPoller) {
  TempHome home;
  Zarn(home, {"setup", "box"}).run();
  const std::string body(4 * 1024 * 1024, 'x');  // far more than a pipe holds
  ASSERT_EQ(Zarn(home, {"send", "box", "me"}).input(body + "\n").run().code, 0);
  const std::vector<std::string> stored = home.names_in(".qmr/zarnery/box/inbox");
  ASSERT_EQ(stored.size(), 1u);
  platform::Child first = Zarn(home, {"poll", "box", "--once"}).start();
  // Its first byte out: the poller holds its claim, and is blocked on the full pipe.
  char byte = 0;
  const platform::Result<std::size_t> read = first.stdout_pipe().read(&byte, 1);
  ASSERT_TRUE(read && read.value() == 1);
  EXPECT_EQ(home.names_in(".qmr/zarnery/box/inbox"), stored) << "the claim renamed the message";
  platform::Child second = Zarn(home, {"poll", "box", "--once"}).start();
  std::this_thread::sleep_for(kSettle);
  const Result handed_out = finish(first, 30s);
  EXPECT_EQ(handed_out.code, 0) << handed_out.err;
  const std::string printed = byte + handed_out.out;
  EXPECT_TRUE(printed == body + "\n__REPLY_TO__:me\n") << printed.size() << " bytes printed";
  EXPECT_TRUE(still_running(second)) << "the second poller took the message too";
  (void)second.kill();
  EXPECT_EQ(finish(second, 30s).out, "");
  EXPECT_EQ(home.names_in(".qmr/zarnery/box/inbox"), std::vector<std::string>{});
}

}  // namespace
}  // namespace zarn_test
