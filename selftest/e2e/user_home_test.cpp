// The suite started where the user's own homes are set: every run of the tool is pointed
// at its sandbox home, so the user's perches are never seen, stopped or written to.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/thread.hpp"
#include "suite_process.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Every entry under `root` with the content of each file: what a user would find changed.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    tree[relative] = entry.is_regular_file() ? read_file(entry.path()) : "<directory>";
  }
  return tree;
}

// A perch as a live listener leaves it: its inbox with a message, its ready marker and
// a description naming a process that is alive (this test's own).
void write_perch(const fs::path& qmr_home, const std::string& id) {
  const fs::path perch = qmr_home / "zarnery" / id;
  fs::create_directories(perch / "inbox");
  std::ofstream(perch / "ready", std::ios::binary);
  std::ofstream(perch / "inbox" / "1.msg", std::ios::binary) << "a message for " << id << "\n";
  std::ofstream(perch / "info.json", std::ios::binary)
      << R"({"pid":)" << platform::current_process_id() << R"(,"state":"listener"})";
}

TEST(UserHome, EveryToolRunGetsTheSandboxHomeInsteadOfTheUsersOwn) {
  const ScratchDirectory user("user-home-");
  const fs::path home = user.path() / "home";
  const fs::path qmr_home = user.path() / "qmr-elsewhere";
  write_perch(home / ".qmr", "perch-under-home");
  write_perch(qmr_home, "perch-under-qmr-home");
  // The user's own identity: a tool that found it would resolve an id where the scenarios
  // expect the resolution to fail.
  fs::create_directories(home / ".claude");
  std::ofstream(home / ".claude" / "LIVE_AGENT_IDS.json", std::ios::binary)
      << R"({"ids":["perch-under-home"],"last_used":"perch-under-home"})";
  const std::map<std::string, std::string> before = tree_of(user.path());

  const SuiteRun run =
      run_suite_executable(kSuiteWithDouble, {.faults = "",
                                              .environment = {{"HOME", home.string()},
                                                              {"USERPROFILE", home.string()},
                                                              {"QMR_HOME", qmr_home.string()}}});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(tree_of(user.path()), before);
}

}  // namespace
}  // namespace e2e
