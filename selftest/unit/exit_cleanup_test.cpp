// The last step of every way out: what even the final removal leaves is named.
#include "harness/run/exit_cleanup.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "harness/run/kept_directories.hpp"
#include "platform/dirs.hpp"
#include "posix_test_support.hpp"

namespace {

namespace fs = std::filesystem;

using posix_test::bind_mount;
using posix_test::private_directory;

// A home that holds a bind mount stays when its owner removes it, and again at the exit,
// which names it on standard error once, with the mount point and the reason; the
// mounted directory keeps its contents.
TEST(ExitCleanUp, NamesEachDirectoryThatStaysOnceWithTheReason) {
  const fs::path parent = private_directory("exit-left-");
  const fs::path decoy = private_directory("exit-decoy-");
  std::ofstream(decoy / "precious.txt") << "keep";
  fs::create_directory(parent / "probe");
  if (!bind_mount(decoy, parent / "probe")) {
    platform::remove_tree(parent);
    platform::remove_tree(decoy);
    GTEST_SKIP() << "mounting is not permitted here (a privileged test)";
  }
  ::umount2((parent / "probe").c_str(), MNT_DETACH);
  fs::remove(parent / "probe");

  EXPECT_EXIT(
      {
        const platform::Result<fs::path> made = platform::make_owned_directory(parent, "home-");
        if (!made) std::_Exit(2);
        const fs::path& home = made.value();
        fs::create_directory(home / "mnt");
        if (!bind_mount(decoy, home / "mnt")) std::_Exit(2);
        platform::remove_owned_directory(home);
        suite::exit_after_clean_up(0);
      },
      testing::ExitedWithCode(0),
      "^warning: could not remove [^\n]*/home-[^/\n]*: [^\n]*/home-[^/\n]*/mnt: a mount point "
      "\\(another file system or a bind mount\\), never entered\n$");

  std::ifstream kept(decoy / "precious.txt");
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "keep");
  for (const auto& home : fs::directory_iterator(parent))
    ::umount2((home.path() / "mnt").c_str(), MNT_DETACH);
  platform::remove_tree(parent);
  platform::remove_tree(decoy);
}

// A kept directory (a failed case's home) outlives a run that ends, which names it once on
// standard error; an interrupt, whose clean-up comes before the end of the run, still
// removes it.
struct KeptCase {
  bool run_ended;       // the end of the run released it before the exit's clean-up
  const char* stderr_;  // what the process writes
};

class KeptDirectory : public testing::TestWithParam<KeptCase> {};

TEST_P(KeptDirectory, OutlivesOnlyARunThatEnded) {
  const fs::path parent = private_directory("kept-");
  EXPECT_EXIT(
      {
        const platform::Result<fs::path> made = platform::make_owned_directory(parent, "home-");
        if (!made) std::_Exit(2);
        fs::create_directory(made.value() / ".qmr");
        suite::keep_directory(made.value(), "kept the sandbox home of a_case");
        if (GetParam().run_ended) suite::release_kept_directories();
        suite::exit_after_clean_up(0);
      },
      testing::ExitedWithCode(0), GetParam().stderr_);
  std::size_t left = 0;
  for (const auto& home : fs::directory_iterator(parent)) {
    EXPECT_TRUE(fs::is_directory(home.path() / ".qmr"));
    ++left;
  }
  EXPECT_EQ(left, GetParam().run_ended ? 1u : 0u);
  platform::remove_tree(parent);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeptDirectory,
    testing::Values(KeptCase{true,
                             "^note: kept the sandbox home of a_case: [^\n]*/home-[^/\n]*\n$"},
                    KeptCase{false, "^$"}));

}  // namespace
