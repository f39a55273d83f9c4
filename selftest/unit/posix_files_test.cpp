// Removing a directory tree that a tool may be changing under us, the registry of the
// directories that must not outlive the process, and the handles the suite opens.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/dirs.hpp"
#include "platform/files.hpp"
#include "posix_test_support.hpp"

namespace {

namespace fs = std::filesystem;

using posix_test::private_directory;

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
    EXPECT_EQ(posix_test::file_bytes(dir / "precious.txt"), "keep");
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

// What a root tool can mount inside its home: each mount keeps its contents (and stays
// mounted), and removal names it as what stayed.
struct MountInside {
  const char* name;
  // Mounts something at `target` (a directory, or a file for a file's bind mount) that
  // shows `decoy`'s contents; false when mounting is not permitted here.
  bool (*mount_over)(const fs::path& target, const fs::path& decoy);
  bool file = false;
};

std::ostream& operator<<(std::ostream& out, const MountInside& c) {
  return out << c.name;
}

bool bind_decoy(const fs::path& target, const fs::path& decoy) {
  return posix_test::bind_mount(decoy, target);
}

class RemoveTreeMounts : public testing::TestWithParam<MountInside> {};

TEST_P(RemoveTreeMounts, NeverEntersAMountAndNamesIt) {
  const MountInside& c = GetParam();
  const Outside decoy;
  const fs::path root = private_directory("mounted-");
  const fs::path target = root / "deep/mnt";
  fs::create_directories(root / "deep");
  if (c.file)
    std::ofstream(target) << "ours";
  else
    fs::create_directory(target);
  const fs::path shown = c.file ? decoy.dir / "precious.txt" : decoy.dir;
  if (!c.mount_over(target, shown)) {
    platform::remove_tree(root);
    GTEST_SKIP() << "mounting is not permitted here (a privileged test)";
  }
  std::ofstream(root / "ours.txt") << "ours";

  const std::optional<platform::Leftover> left = platform::remove_tree(root);
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(left->path, target);
  if (!c.file) {
    EXPECT_EQ(left->reason.message(),
              "a mount point (another file system or a bind mount), never entered");
  }
  EXPECT_FALSE(fs::exists(root / "ours.txt"));
  EXPECT_TRUE(fs::exists(target));
  decoy.expect_untouched();
  ::umount2(target.c_str(), MNT_DETACH);
  EXPECT_FALSE(platform::remove_tree(root).has_value());
  EXPECT_FALSE(fs::exists(root));
  decoy.expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(Kinds, RemoveTreeMounts,
                         testing::Values(MountInside{"another_file_system",
                                                     [](const fs::path& target, const fs::path&) {
                                                       return ::mount("tmpfs", target.c_str(),
                                                                      "tmpfs", 0, "size=1m") == 0;
                                                     }},
                                         MountInside{"bind_mount_of_a_directory", bind_decoy},
                                         MountInside{"bind_mount_of_a_file", bind_decoy, true}),
                         [](const testing::TestParamInfo<MountInside>& param) {
                           return param.param.name;
                         });

// The levels of `root`/d/d/.../d, `depth` deep, made one descriptor at a time.
void make_chain(const fs::path& root, int depth) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < depth && fd >= 0; ++level) {
    ::mkdirat(fd, "d", 0700);
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  if (fd < 0) throw std::system_error(errno, std::system_category(), "make_chain");
  ::close(fd);
}

// Sets how many descriptors the process may hold; gives what it was.
rlim_t limit_descriptors(rlim_t count) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  const rlim_t before = limit.rlim_cur;
  limit.rlim_cur = count;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  return before;
}

// A tree far deeper than the descriptors the process may hold is removed all the same.
TEST(RemoveTree, AnyDepthOnAFewDescriptors) {
  const fs::path root = private_directory("deep-");
  make_chain(root, 200);  // far beyond the 24 descriptors below
  EXPECT_EXIT(
      {
        limit_descriptors(24);
        const std::optional<platform::Leftover> left = platform::remove_tree(root);
        if (left) std::fprintf(stderr, "left %s\n", left->reason.message().c_str());
        std::exit(left || fs::exists(root) ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
  platform::remove_tree(root);
}

// An immutable file stays, and so does the home; removal names the file and the reason.
TEST(RemoveTree, NamesAnImmutableFileThatStays) {
  const fs::path root = private_directory("immutable-");
  fs::create_directories(root / "a");
  std::ofstream(root / "a/pinned") << "x";
  const int fd = ::open((root / "a/pinned").c_str(), O_RDONLY | O_CLOEXEC);
  int flags = 0;
  const bool pinned = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                      (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (!pinned) {
    if (fd >= 0) ::close(fd);
    platform::remove_tree(root);
    GTEST_SKIP() << "no immutable file can be made here (a privileged test)";
  }
  const std::optional<platform::Leftover> left = platform::remove_tree(root);
  flags &= ~FS_IMMUTABLE_FL;
  ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(left->path, root / "a/pinned");
  EXPECT_EQ(left->reason, std::errc::operation_not_permitted);
  EXPECT_FALSE(platform::remove_tree(root).has_value());
  EXPECT_FALSE(fs::exists(root));
}

TEST(OwnedDirectories, CountedFromMadeUntilRemoved) {
  const fs::path parent = private_directory("owned-");
  const std::size_t before = platform::owned_directory_count();
  const platform::Result<fs::path> made_first = platform::make_owned_directory(parent, "a-");
  ASSERT_TRUE(made_first) << made_first.error().message();
  const platform::Result<fs::path> made_second = platform::make_owned_directory(parent, "b-");
  ASSERT_TRUE(made_second) << made_second.error().message();
  const fs::path& first = made_first.value();
  const fs::path& second = made_second.value();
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
        const fs::path a = platform::make_owned_directory(parent, "a-").value();
        const fs::path b = platform::make_owned_directory(parent, "b-").value();
        std::ofstream(b / "inside") << "x";
        const bool none_left = platform::remove_all_owned_directories().empty();
        const bool gone = !fs::exists(a) && !fs::exists(b);
        const platform::Result<fs::path> refused = platform::make_owned_directory(parent, "c-");
        const bool none_made = !refused && refused.error() == std::errc::operation_canceled;
        std::exit(none_left && gone && none_made && platform::owned_directory_count() == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_TRUE(fs::is_empty(parent));
  platform::remove_tree(parent);
}

// A removal that fails for want of descriptors keeps the directory on record, no longer
// held by its owner, and the final removal takes it.
TEST(OwnedDirectories, AFailedRemovalIsTriedAgainAtTheEnd) {
  const fs::path parent = private_directory("owned-retry-");
  EXPECT_EXIT(
      {
        const fs::path dir = platform::make_owned_directory(parent, "a-").value();
        fs::create_directories(dir / "sub/sub");
        const rlim_t before = limit_descriptors(3);  // the standard streams only
        platform::remove_owned_directory(dir);
        limit_descriptors(before);
        const bool stayed = fs::exists(dir) && platform::owned_directory_count() == 0;
        const bool none_left = platform::remove_all_owned_directories().empty();
        std::exit(stayed && none_left && !fs::exists(dir) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_TRUE(fs::is_empty(parent));
  platform::remove_tree(parent);
}

// What a tool may do to its home before the suite removes it: move it, move it and put a
// link where it was, or remove it and make another. The suite's directory goes wherever
// it went, the link with it, and nothing else of the parent is touched.
struct HomeMove {
  const char* name;
  void (*move)(const fs::path& home);
  const char* tools_own = "";  // what the tool made beside the home, which stays (empty)
};

std::ostream& operator<<(std::ostream& out, const HomeMove& c) {
  return out << c.name;
}

class OwnedDirectoryMoved : public testing::TestWithParam<HomeMove> {};

TEST_P(OwnedDirectoryMoved, IsRemovedWhereItWent) {
  const fs::path parent = private_directory("owned-moved-");
  const Outside outside;
  const platform::Result<fs::path> made = platform::make_owned_directory(parent, "home-");
  ASSERT_TRUE(made) << made.error().message();
  const fs::path& home = made.value();
  fs::create_directories(home / "deep/er");
  std::ofstream(home / "deep/er/file") << "x";
  fs::create_directory_symlink(outside.dir, home / "deep/link-out");
  GetParam().move(home);
  platform::remove_owned_directory(home);
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(parent))
    left.push_back(entry.path());
  const std::string tools_own = GetParam().tools_own;
  EXPECT_EQ(left, tools_own.empty() ? std::vector<fs::path>{}
                                    : std::vector<fs::path>{home.string() + tools_own});
  if (!tools_own.empty()) {
    EXPECT_TRUE(fs::is_empty(home.string() + tools_own));
  }
  outside.expect_untouched();
  platform::remove_tree(parent);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, OwnedDirectoryMoved,
    testing::Values(HomeMove{"ToASibling",
                             [](const fs::path& home) {
                               fs::rename(home, home.string() + ".moved");
                             }},
                    HomeMove{"IntoAnotherDirectory",
                             [](const fs::path& home) {
                               fs::create_directory(home.string() + ".away");
                               fs::rename(home, home.string() + ".away/home");
                               // The directory the tool made for it is its own and stays: only the
                               // suite's directory goes.
                               fs::rename(home.string() + ".away", home.string() + ".away-kept");
                             },
                             ".away-kept"},
                    HomeMove{"ReplacedByALink",
                             [](const fs::path& home) {
                               fs::rename(home, home.string() + ".real");
                               fs::create_directory_symlink(home.string() + ".real", home);
                             }},
                    HomeMove{"RemovedAndMadeAgain",
                             [](const fs::path& home) {
                               fs::remove_all(home);
                               fs::create_directories(home / "again");
                             }}),
    [](const testing::TestParamInfo<HomeMove>& param) { return param.param.name; });

TEST(Files, AFileOpenedForWritingIsNotInherited) {
  const fs::path dir = private_directory("files-");
  const platform::Result<platform::OpenFile> file =
      platform::open_for_writing((dir / "log.txt").string());
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_NE(::fcntl(::fileno(file.value().get()), F_GETFD) & FD_CLOEXEC, 0);
  platform::remove_tree(dir);
}

// What a path names, as the suite asks before the first case: a file it may start, a
// directory it may make homes in, or why not.
struct PathLook {
  const char* name;
  const char* make;  // "dir", "file 0644", "file 0755" or "" for nothing
  std::optional<std::errc> as_program;
  std::optional<std::errc> as_directory;
};

class PathLooks : public testing::TestWithParam<PathLook> {};

TEST_P(PathLooks, GiveWhyNot) {
  const fs::path scratch = private_directory("path-look-");
  const fs::path path = scratch / "it";
  const std::string make = GetParam().make;
  if (make == "dir") fs::create_directory(path);
  if (make.starts_with("file")) {
    std::ofstream(path) << "#!/bin/sh\n";
    ASSERT_EQ(::chmod(path.c_str(), make == "file 0755" ? 0755 : 0644), 0);
  }
  const platform::Result<void> program = platform::check_runnable_file(path);
  const platform::Result<void> directory = platform::check_writable_directory(path);
  if (GetParam().as_program)
    EXPECT_EQ(program ? std::error_code() : program.error(), *GetParam().as_program);
  else
    EXPECT_TRUE(program) << program.error().message();
  if (GetParam().as_directory)
    EXPECT_EQ(directory ? std::error_code() : directory.error(), *GetParam().as_directory);
  else
    EXPECT_TRUE(directory) << directory.error().message();
  platform::remove_tree(scratch);
}

// A file without any permission to execute: even the superuser may not start it.
INSTANTIATE_TEST_SUITE_P(
    Table, PathLooks,
    testing::Values(PathLook{"nothing", "", std::errc::no_such_file_or_directory,
                             std::errc::no_such_file_or_directory},
                    PathLook{"directory", "dir", std::errc::is_a_directory, std::nullopt},
                    PathLook{"plain_file", "file 0644", std::errc::permission_denied,
                             std::errc::not_a_directory},
                    PathLook{"program", "file 0755", std::nullopt, std::errc::not_a_directory}),
    [](const testing::TestParamInfo<PathLook>& param_info) { return param_info.param.name; });

}  // namespace
