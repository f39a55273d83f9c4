// A directory zarn holds open is reached through what it opened: one renamed away and replaced
// by a link to another directory after it was opened is never followed, and what the link
// points at stays exactly as it was. On Windows a held directory cannot be renamed at all.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "zarn/file_store.hpp"
#include "zarn/files.hpp"
#include "zarn/os.hpp"
#include "zarn_run.hpp"

namespace zarn_test {
namespace {

using zarn::os::Directory;

// Every file and directory under `root`, by its path relative to it; a directory as "<dir>".
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).generic_string();
    if (entry.is_directory()) {
      found[name] = "<dir>";
      continue;
    }
    std::ifstream stream(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    found[name] = text.str();
  }
  return found;
}

// The same names in the held directory and in the one the link points at, with other texts,
// and one name each of its own.
void fill(const fs::path& directory, const std::string& whose) {
  fs::create_directories(directory / "sub");
  for (const std::string name : {"a", "b", "sub/c", whose.c_str()})
    std::ofstream(directory / name, std::ios::binary) << whose << " " << name;
}

struct HeldCase {
  const char* name;
  std::function<void(const Directory&)> act;
  std::map<std::string, std::string> held_after;  // what the held directory holds after `act`
};

void PrintTo(const HeldCase& c, std::ostream* out) {
  *out << c.name;
}

const std::map<std::string, std::string> kHeldBefore = {{"a", "held a"},
                                                        {"b", "held b"},
                                                        {"held", "held held"},
                                                        {"sub", "<dir>"},
                                                        {"sub/c", "held sub/c"}};

std::map<std::string, std::string> held_with(const std::map<std::string, std::string>& changes,
                                             std::initializer_list<const char*> gone = {}) {
  std::map<std::string, std::string> tree = kHeldBefore;
  for (const char* name : gone)
    tree.erase(name);
  for (const auto& [name, content] : changes)
    tree[name] = content;
  return tree;
}

std::vector<HeldCase> held_cases() {
  return {
      {"remove", [](const Directory& held) { EXPECT_TRUE(held.remove("a")); },
       held_with({}, {"a"})},
      {"rename",
       [](const Directory& held) {
         std::error_code error;
         EXPECT_TRUE(held.rename("a", "moved-a", error)) << error.message();
       },
       held_with({{"moved-a", "held a"}}, {"a"})},
      {"make_empty_file", [](const Directory& held) { held.make_empty_file("new"); },
       held_with({{"new", ""}})},
      {"read_regular",
       [](const Directory& held) {
         const zarn::os::FileRead read = held.read_regular("a", 1024);
         EXPECT_EQ(read.outcome, zarn::os::FileRead::Outcome::read);
         EXPECT_EQ(read.content, "held a");
       },
       kHeldBefore},
      {"names",
       [](const Directory& held) {
         std::vector<fs::path> names = held.names();
         std::sort(names.begin(), names.end());
         EXPECT_EQ(names, (std::vector<fs::path>{"a", "b", "held", "sub"}));
       },
       kHeldBefore},
      {"open_child",
       [](const Directory& held) {
         const auto sub = held.open_child("sub");
         ASSERT_TRUE(sub.has_value());
         EXPECT_TRUE(sub->remove("c"));
       },
       held_with({}, {"sub/c"})},
      {"create_locked",
       [](const Directory& held) {
         const zarn::os::FileLock lock = held.create_locked("new");
         EXPECT_EQ(lock.state(), zarn::os::FileLock::State::held) << lock.error().message();
         EXPECT_TRUE(held.guarded(lock, "new"));
       },
       held_with({{"new", ""}})},
      {"lock_existing",
       [](const Directory& held) {
         const zarn::os::FileLock lock = held.lock_existing("a");
         ASSERT_EQ(lock.state(), zarn::os::FileLock::State::held) << lock.error().message();
         EXPECT_TRUE(held.guarded(lock, "a"));
         EXPECT_FALSE(held.guarded(lock, "b"));
         EXPECT_EQ(lock.read(1024).content, "held a");
       },
       kHeldBefore},
      // A message stored, or a description written, into a directory swapped meanwhile.
      {"write_atomically",
       [](const Directory& held) { zarn::write_atomically(held, "a", "new a"); },
       held_with({{"a", "new a"}})},
      // A killed writer's temporary file cleared from a directory swapped meanwhile.
      {"remove_debris",
       [](const Directory& held) {
         held.make_empty_file(".tmp-killed");
         zarn::remove_debris(held);
       },
       kHeldBefore},
  };
}

class HeldDirectory : public testing::TestWithParam<HeldCase> {};

TEST_P(HeldDirectory, IsReachedThroughWhatWasOpenedNeverThroughALinkSwappedIn) {
  const TempHome home;
  const fs::path held_path = home.path() / "held";
  const fs::path victim = home.path() / "victim";
  fill(held_path, "held");
  fill(victim, "victim");
  const auto before = tree_of(victim);

  const auto held = Directory::open(held_path);
  ASSERT_TRUE(held.has_value());
  // The swap: the held directory moves away and a link to the victim takes its name.
  std::error_code moved;
  const fs::path moved_path = home.path() / "moved";
  fs::rename(held_path, moved_path, moved);
#ifdef _WIN32
  ASSERT_TRUE(moved) << "a held directory was renamed";
  const fs::path& real = held_path;
#else
  ASSERT_FALSE(moved) << moved.message();
  fs::create_directory_symlink(victim, held_path);
  const fs::path& real = moved_path;
#endif

  GetParam().act(*held);

  EXPECT_EQ(tree_of(victim), before);
  EXPECT_EQ(tree_of(real), GetParam().held_after);
}

INSTANTIATE_TEST_SUITE_P(Operations, HeldDirectory, testing::ValuesIn(held_cases()),
                         [](const testing::TestParamInfo<HeldCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(HeldDirectory, IsNeverOpenedThroughALink) {
  const TempHome home;
  fill(home.path() / "victim", "victim");
  std::error_code error;
  fs::create_directory_symlink(home.path() / "victim", home.path() / "link", error);
  if (error) GTEST_SKIP() << "this system makes no links: " << error.message();
  fs::create_directory_symlink(home.path() / "victim", home.path() / "victim" / "linked-sub");

  EXPECT_FALSE(Directory::open(home.path() / "link").has_value());
  const auto victim = Directory::open(home.path() / "victim");
  ASSERT_TRUE(victim.has_value());
  EXPECT_FALSE(victim->open_child("linked-sub").has_value());
  EXPECT_FALSE(victim->open_child("a").has_value());  // a file is no directory
  EXPECT_TRUE(victim->open_child("sub").has_value());
}

// `reboot` makes a perch's parts of the right kind, and other commands make a missing part:
// a perch that is a link is refused, and nothing in what it points at is moved aside or made.
TEST(PartOfKind, IsNeverMadeOrMovedAsideThroughAPerchThatIsALink) {
  const TempHome home;
  const fs::path victim = home.path() / "victim";
  fill(victim, "victim");
  std::ofstream(victim / "inbox", std::ios::binary) << "a file where a directory belongs";
  std::error_code error;
  fs::create_directory_symlink(victim, home.path() / "perch", error);
  if (error) GTEST_SKIP() << "this system makes no links: " << error.message();
  const auto before = tree_of(victim);

  EXPECT_THROW(zarn::part_of_kind(home.path() / "perch", "inbox", zarn::os::EntryKind::directory),
               fs::filesystem_error);
  EXPECT_THROW(zarn::part_of_kind(home.path() / "perch", "wake", zarn::os::EntryKind::directory),
               fs::filesystem_error);
  // A part a command makes when it is missing (damaged/, wake, senders) as well.
  EXPECT_THROW(zarn::open_own_directory(home.path() / "perch", "damaged", true),
               fs::filesystem_error);
  EXPECT_EQ(tree_of(victim), before);
}

// A store whose inbox is swapped for a link to `victim` between a poller's claim and its
// read of what it claimed.
class InboxSwappedAfterClaim : public zarn::FileStore {
 public:
  InboxSwappedAfterClaim(const TempHome& home, fs::path victim)
      : FileStore(home.path() / ".qmr" / "zarnery"),
        inbox_(home.perch("p") / "inbox"),
        victim_(std::move(victim)) {}
  zarn::os::FileRead read_claimed(const zarn::ClaimedMessage& claimed, std::size_t head) override {
    if (!swapped_) {
      fs::rename(inbox_, inbox_.parent_path() / "inbox-real");
      fs::create_directory_symlink(victim_, inbox_);
      swapped_ = true;
    }
    return FileStore::read_claimed(claimed, head);
  }

 private:
  fs::path inbox_;
  fs::path victim_;
  bool swapped_ = false;
};

#ifndef _WIN32  // a held directory cannot be renamed there
TEST(ClaimedMessage, IsReadAndRemovedInTheInboxItWasClaimedInNotThroughALinkSwappedIn) {
  const TempHome home;
  ASSERT_EQ(Zarn(home, {"setup", "p"}).run().code, 0);
  ASSERT_EQ(Zarn(home, {"send", "p", "me"}).input("inside\n").run().code, 0);
  // The victim holds a message of the same name, and one of its own.
  const fs::path victim = home.path() / "victim";
  fs::create_directory(victim);
  const std::string name = home.names_in(".qmr/zarnery/p/inbox").at(0);
  std::ofstream(victim / name, std::ios::binary) << "from: victim\ndeferred: no\n\noutside\n";
  std::ofstream(victim / "00000000000000000001-1-0.msg", std::ios::binary)
      << "from: victim\ndeferred: no\n\nolder\n";
  const auto before = tree_of(victim);

  InboxSwappedAfterClaim store(home, victim);
  const zarn::Claim claim = store.claim("p");
  ASSERT_EQ(claim.messages.size(), 1u);
  std::string problem;
  const auto message = store.read(claim.messages[0], problem);
  ASSERT_TRUE(message.has_value()) << problem;
  EXPECT_EQ(message->body, "inside\n");
  store.release(claim.messages[0]);

  EXPECT_EQ(tree_of(victim), before);
  EXPECT_EQ(home.names_in(".qmr/zarnery/p/inbox-real"), std::vector<std::string>{});
}
#endif

}  // namespace
}  // namespace zarn_test
