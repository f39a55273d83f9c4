// Removing a directory tree that a tool may be changing under us, the registry of the
// directories that must not outlive the process, and the handles the suite opens.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/dirs.hpp"
#include "platform/files.hpp"

namespace {

namespace fs = std::filesystem;

fs::path private_directory(std::string_view prefix) {
  std::error_code error;
  fs::path made = platform::make_private_directory(platform::temp_directory(), prefix, error);
  if (error) throw std::system_error(error);
  return made;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

mode_t mode_of(const fs::path& p) {
  struct stat status {};
  if (::lstat(p.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

// A directory outside the tree, which no removal may change: mode 0755, one file.
struct Outside {
  fs::path dir = private_directory("outside-");
  Outside() {
    std::ofstream(dir / "precious.txt") << "keep";
    ::chmod(dir.c_str(), 0755);
  }
  ~Outside() { platform::remove_tree(dir); }
  void expect_untouched() const {
    EXPECT_EQ(mode_of(dir), 0755u);
    EXPECT_EQ(read(dir / "precious.txt"), "keep");
  }
};

TEST(RemoveTree, TakesEntriesWithoutRightsAndLeavesLinkTargetsAlone) {
  const Outside outside;
  const fs::path root = private_directory("tree-");
  fs::create_directories(root / "locked/sub");
  std::ofstream(root / "locked/sub/f") << "x";
  fs::create_directories(root / "unreadable/deeper");
  std::ofstream(root / "unreadable/deeper/f") << "x";
  fs::create_directory_symlink(outside.dir, root / "dir-link");
  fs::create_symlink(outside.dir / "precious.txt", root / "locked/sub/file-link");
  ::chmod((root / "locked").c_str(), 0500);
  ::chmod((root / "unreadable/deeper").c_str(), 0);
  ::chmod((root / "unreadable").c_str(), 0);

  platform::remove_tree(root);
  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
  outside.expect_untouched();
}

// A tool renaming inside its home while the home is removed: the directory `d` the
// removal is about to open or repair is swapped for a link to a directory outside.
TEST(RemoveTree, ALinkSwappedInMidwayChangesNothingOutside) {
  const Outside outside;
  for (int round = 0; round < 200; ++round) {
    const fs::path root = private_directory("race-");
    fs::create_directories(root / "d/e");
    ::chmod((root / "d/e").c_str(), 0);
    ::chmod((root / "d").c_str(), 0);
    std::atomic<bool> done{false};
    std::thread swapper([&] {
      const fs::path d = root / "d", aside = root / "aside", link = root / "link";
      ::symlink(outside.dir.c_str(), link.c_str());
      while (!done) {
        ::rename(d.c_str(), aside.c_str());
        ::rename(link.c_str(), d.c_str());
        ::rename(d.c_str(), link.c_str());
        ::rename(aside.c_str(), d.c_str());
      }
    });
    platform::remove_tree(root);
    done = true;
    swapper.join();
    platform::remove_tree(root);
    ASSERT_FALSE(fs::exists(fs::symlink_status(root))) << "round " << round;
    outside.expect_untouched();
    if (HasFailure()) return;
  }
}

// Another file system mounted inside the tree keeps its contents (and is not unmounted).
TEST(RemoveTree, NeverCrossesIntoAnotherFileSystem) {
  const fs::path root = private_directory("mounted-");
  fs::create_directory(root / "mnt");
  if (::mount("tmpfs", (root / "mnt").c_str(), "tmpfs", 0, "size=1m") != 0) {
    platform::remove_tree(root);
    GTEST_SKIP() << "no tmpfs can be mounted here (a privileged test)";
  }
  std::ofstream(root / "mnt/theirs.txt") << "theirs";
  std::ofstream(root / "ours.txt") << "ours";

  platform::remove_tree(root);
  EXPECT_EQ(read(root / "mnt/theirs.txt"), "theirs");
  EXPECT_FALSE(fs::exists(root / "ours.txt"));
  ::umount((root / "mnt").c_str());
  platform::remove_tree(root);
  EXPECT_FALSE(fs::exists(root));
}

TEST(OwnedDirectories, CountedFromMadeUntilRemoved) {
  const fs::path parent = private_directory("owned-");
  const std::size_t before = platform::owned_directory_count();
  std::error_code error;
  const fs::path first = platform::make_owned_directory(parent, "a-", error);
  ASSERT_FALSE(error);
  const fs::path second = platform::make_owned_directory(parent, "b-", error);
  ASSERT_FALSE(error);
  EXPECT_EQ(platform::owned_directory_count(), before + 2);
  EXPECT_TRUE(first.is_absolute());
  platform::remove_owned_directory(first);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));
  EXPECT_EQ(platform::owned_directory_count(), before + 1);
  platform::remove_owned_directory(second);
  EXPECT_EQ(platform::owned_directory_count(), before);
  platform::remove_tree(parent);
}

// Removing them all is for good: it runs in a child process of its own.
TEST(OwnedDirectories, RemovingAllLeavesNoneAndMakesNoMore) {
  const fs::path parent = private_directory("owned-all-");
  EXPECT_EXIT(
      {
        std::error_code error;
        const fs::path a = platform::make_owned_directory(parent, "a-", error);
        const fs::path b = platform::make_owned_directory(parent, "b-", error);
        std::ofstream(b / "inside") << "x";
        platform::remove_all_owned_directories();
        const bool gone = !fs::exists(a) && !fs::exists(b);
        const fs::path refused = platform::make_owned_directory(parent, "c-", error);
        const bool none_made = refused.empty() && error == std::errc::operation_canceled;
        std::exit(gone && none_made && platform::owned_directory_count() == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_TRUE(fs::is_empty(parent));
  platform::remove_tree(parent);
}

TEST(Files, AFileOpenedForWritingIsNotInherited) {
  const fs::path dir = private_directory("files-");
  std::FILE* file = platform::open_for_writing((dir / "log.txt").string());
  ASSERT_NE(file, nullptr);
  EXPECT_NE(::fcntl(::fileno(file), F_GETFD) & FD_CLOEXEC, 0);
  std::fclose(file);
  platform::remove_tree(dir);
}

}  // namespace
