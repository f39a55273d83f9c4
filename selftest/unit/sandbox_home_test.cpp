#include "driver/sandbox_home.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include "driver/position.hpp"
#include "harness/run/capture.hpp"
#include "harness/run/failure.hpp"
#include "platform/dirs.hpp"
#include "platform/thread.hpp"
#include "posix_test_support.hpp"

namespace fs = std::filesystem;

namespace {

std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(root))
    entries.insert(fs::relative(e.path(), root).generic_string());
  return entries;
}

driver::SandboxHome new_home() {
  driver::Checked<driver::SandboxHome> home = driver::new_home();
  if (!home) ADD_FAILURE() << home.error().message();
  return std::move(home).value();
}

TEST(SandboxHome, StartsEmptyAndOwnerOnlyAndGoesWithEverythingInIt) {
  fs::path where;
  {
    const driver::SandboxHome home = new_home();
    where = home.path();
    EXPECT_TRUE(tree(where).empty());
    ASSERT_TRUE(driver::make_directory_tree(where / "a/b"));
    ASSERT_TRUE(driver::write_file(where / "a/b/f", "bytes"));
    EXPECT_EQ(posix_test::file_bytes(where / "a/b/f"), "bytes");
    EXPECT_EQ(tree(where), (std::set<std::string>{"a", "a/b", "a/b/f"}));
    struct stat info {};
    ASSERT_EQ(::stat(where.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "only the owner may enter a sandbox home";
  }
  EXPECT_FALSE(fs::exists(where));
}

TEST(SandboxHome, SettingsNameTheToolWithForwardSlashes) {
  EXPECT_EQ(driver::settings_text("C:\\tools\\zarn.exe"),
            "{\"env\":{\"ZARN\":\"C:/tools/zarn.exe\",\"LIVE\":\"C:/tools/zarn.exe "
            "live\"},\"hooks\":{}}");
  EXPECT_EQ(driver::settings_text("/opt/zarn"),
            "{\"env\":{\"ZARN\":\"/opt/zarn\",\"LIVE\":\"/opt/zarn live\"},\"hooks\":{}}");
}

// A path the shell allows but JSON must escape still leaves a readable settings file.
TEST(SandboxHome, SettingsEscapeTheToolPathAsJson) {
  EXPECT_EQ(driver::settings_text("/opt/\"z\"\tarn"),
            "{\"env\":{\"ZARN\":\"/opt/\\\"z\\\"\\tarn\",\"LIVE\":\"/opt/\\\"z\\\"\\tarn "
            "live\"},\"hooks\":{}}");
}

TEST(SandboxHome, PerchInfoNamesThisProcess) {
  EXPECT_EQ(driver::perch_info("listone"),
            "{\"zarn_id\":\"listone\",\"pid\":" + std::to_string(platform::current_process_id()) +
                ",\"mode\":\"listen\",\"started\":\"2026-01-01T00:00:00Z\",\"session_id\":\"test-"
                "session\","
                "\"state\":\"listener\"}");
}

TEST(SandboxHome, RemovalNeverFollowsLinksOut) {
  const platform::Result<fs::path> made =
      platform::make_private_directory(platform::temp_directory(), "outside-");
  ASSERT_TRUE(made) << made.error().message();
  const fs::path& outside = made.value();
  std::ofstream(outside / "precious.txt") << "keep";
  fs::create_directory(outside / "dir");
  std::ofstream(outside / "dir" / "inner.txt") << "keep too";
  {
    const driver::SandboxHome home = new_home();
    fs::create_symlink(outside / "precious.txt", home.path() / "file-link");
    fs::create_directory_symlink(outside / "dir", home.path() / "dir-link");
    // A read-only directory with a file inside must go as well.
    fs::create_directories(home.path() / "locked/sub");
    std::ofstream(home.path() / "locked/sub/f") << "x";
    fs::permissions(home.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  }
  EXPECT_EQ(posix_test::file_bytes(outside / "precious.txt"), "keep");
  EXPECT_EQ(posix_test::file_bytes(outside / "dir" / "inner.txt"), "keep too");
  platform::remove_tree(outside);
}

}  // namespace

namespace {

TEST(SandboxHome, AnUnusableTemporaryDirectoryGivesNoHome) {
  const char* saved = std::getenv("TMPDIR");
  const std::string previous = saved ? saved : "";
  ::setenv("TMPDIR", "/nonexistent/suite-tmp", 1);
  const driver::Checked<driver::SandboxHome> home = driver::new_home();
  if (saved)
    ::setenv("TMPDIR", previous.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  ASSERT_FALSE(home);
  EXPECT_EQ(home.error(), std::errc::no_such_file_or_directory);
}

// A fixture step gives the error of the file-system operation, and its check reports it
// at the position the scenario gave: a directory stands where the step must write a file,
// or a file where it must make a directory.
struct FixtureStepCase {
  const char* in_the_way;  // a path under the home, made before the step
  bool as_directory;       // made as a directory, else as a file
  bool writes_file;        // the step writes in_the_way's path, else makes a tree below it
};

class FixtureStep : public testing::TestWithParam<FixtureStepCase> {};

TEST_P(FixtureStep, FailsAtThePositionItIsGiven) {
  const driver::SandboxHome home = new_home();
  const fs::path obstacle = home.path() / GetParam().in_the_way;
  fs::create_directories(obstacle.parent_path());
  if (GetParam().as_directory)
    fs::create_directory(obstacle);
  else
    std::ofstream(obstacle) << "in the way";
  driver::Checked<void> step = GetParam().writes_file
                                   ? driver::write_file(obstacle, "x")
                                   : driver::make_directory_tree(obstacle / "zarnery/p/inbox");
  ASSERT_FALSE(step);
  auto buffer = std::make_shared<suite::CaseOutputBuffer>();
  suite::set_capture_target(buffer);
  EXPECT_THROW(std::move(step).expect(driver::at(88, 45)), suite::CheckFailure);
  suite::set_capture_target(nullptr);
  EXPECT_NE(buffer->copy().find(
                "native_zarn.cpp:88:45:\nan operation that had to succeed returned an error: "),
            std::string::npos)
      << buffer->copy();
}

INSTANTIATE_TEST_SUITE_P(Table, FixtureStep,
                         testing::Values(FixtureStepCase{".qmr", false, false},
                                         FixtureStepCase{".qmr/zarnery/p/ready", true, true},
                                         FixtureStepCase{".qmr/zarnery/p/info.json", true, true}));

}  // namespace

namespace {

// A relative TMPDIR is taken from the working directory at once: the home, and so the
// tool's HOME, is an absolute path that stays right whatever the tool's directory.
TEST(SandboxHome, ARelativeTemporaryDirectoryGivesAnAbsoluteHome) {
  const char* saved = std::getenv("TMPDIR");
  const std::string previous = saved ? saved : "";
  const fs::path start = fs::current_path();
  const platform::Result<fs::path> made =
      platform::make_private_directory(platform::temp_directory(), "cwd-");
  ASSERT_TRUE(made) << made.error().message();
  const fs::path& work = made.value();
  fs::create_directory(work / "tmp");
  fs::current_path(work);
  ::setenv("TMPDIR", "tmp", 1);
  {
    const driver::SandboxHome home = new_home();
    EXPECT_TRUE(home.path().is_absolute()) << home.path();
    EXPECT_EQ(home.path().parent_path(), work / "tmp");
  }
  fs::current_path(start);
  if (saved)
    ::setenv("TMPDIR", previous.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  EXPECT_TRUE(fs::is_empty(work / "tmp"));
  platform::remove_tree(work);
}

}  // namespace
