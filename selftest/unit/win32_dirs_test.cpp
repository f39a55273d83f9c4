// Directories on Windows: private directories, removal of trees with links in them, the
// profile directory.
#include <windows.h>
// After windows.h, which it needs.
#include <io.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/dirs.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "win32_test_support.hpp"

namespace {

namespace fs = std::filesystem;

// A fresh directory for one test, removed at its end.
class Win32Dirs : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Result<fs::path> made =
        platform::make_private_directory(platform::temp_directory(), "suite-dirs-");
    ASSERT_TRUE(made) << made.error().message();
    root_ = std::move(made).value();
  }
  void TearDown() override { platform::remove_tree(root_); }

  static void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  fs::path root_;
};

TEST_F(Win32Dirs, PrivateDirectoriesAreFreshAndUniquelyNamed) {
  const platform::Result<fs::path> made_a = platform::make_private_directory(root_, "home-");
  ASSERT_TRUE(made_a) << made_a.error().message();
  const platform::Result<fs::path> made_b = platform::make_private_directory(root_, "home-");
  ASSERT_TRUE(made_b) << made_b.error().message();
  const fs::path& a = made_a.value();
  const fs::path& b = made_b.value();
  EXPECT_NE(a, b);
  for (const fs::path& dir : {a, b}) {
    EXPECT_EQ(dir.parent_path(), root_);
    EXPECT_TRUE(dir.filename().wstring().starts_with(L"home-"));
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_TRUE(fs::is_empty(dir));
  }
}

TEST_F(Win32Dirs, APrivateDirectoryUnderAMissingParentIsAnError) {
  const platform::Result<fs::path> dir =
      platform::make_private_directory(root_ / "missing", "home-");
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), std::errc::no_such_file_or_directory) << dir.error().message();
}

TEST_F(Win32Dirs, TreesWithReadOnlyEntriesAreRemoved) {
  const fs::path tree = root_ / "tree";
  fs::create_directories(tree / "a" / "b");
  write(tree / "a" / "b" / "locked.txt", "x");
  write(tree / "top.txt", "y");
  ::SetFileAttributesW((tree / "a" / "b" / "locked.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  ::SetFileAttributesW((tree / "a").c_str(), FILE_ATTRIBUTE_READONLY);
  platform::remove_tree(tree);
  EXPECT_FALSE(fs::exists(tree));
}

TEST_F(Win32Dirs, RemovingAMissingTreeIsQuiet) {
  platform::remove_tree(root_ / "never-made");
  EXPECT_TRUE(fs::is_directory(root_));
}

// Makes `link` a junction to the directory `target`; false where the file system cannot.
bool make_junction(const fs::path& link, const fs::path& target) {
  fs::create_directory(link);
  const HANDLE handle =
      ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // The mount-point reparse data: substitute name, NUL, print name, NUL.
  const std::wstring substitute = L"\\??\\" + target.wstring(), print = target.wstring();
  const auto sub_bytes = static_cast<USHORT>(substitute.size() * sizeof(wchar_t));
  const auto print_bytes = static_cast<USHORT>(print.size() * sizeof(wchar_t));
  std::vector<char> data(16 + sub_bytes + print_bytes + 2 * sizeof(wchar_t));
  const USHORT header[8] = {static_cast<USHORT>(IO_REPARSE_TAG_MOUNT_POINT & 0xFFFF),
                            static_cast<USHORT>(IO_REPARSE_TAG_MOUNT_POINT >> 16),
                            static_cast<USHORT>(data.size() - 8),
                            0,
                            0,
                            sub_bytes,
                            static_cast<USHORT>(sub_bytes + sizeof(wchar_t)),
                            print_bytes};
  std::memcpy(data.data(), header, sizeof header);
  std::memcpy(data.data() + 16, substitute.c_str(), sub_bytes);
  std::memcpy(data.data() + 16 + sub_bytes + sizeof(wchar_t), print.c_str(), print_bytes);
  DWORD returned = 0;
  const bool made =
      ::DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, data.data(),
                        static_cast<DWORD>(data.size()), nullptr, 0, &returned, nullptr);
  ::CloseHandle(handle);
  if (!made) fs::remove(link);
  return made;
}

bool is_link(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Wine keeps links on the host's file system, where the host's own `ln` makes one.
bool make_host_symbolic_link(const fs::path& link, const fs::path& target) {
  using WineUnixName = char*(CDECL*)(LPCWSTR);
  const auto unix_name = reinterpret_cast<WineUnixName>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name == nullptr) return false;
  char* target_name = unix_name(target.c_str());
  char* link_name = unix_name(link.c_str());
  bool made = false;
  if (target_name != nullptr && link_name != nullptr) {
    const platform::Result<platform::Child> ln =
        platform::Child::spawn({.program = "Z:\\bin\\ln",
                                .arguments = {"-s", target_name, link_name},
                                .environment = {},
                                .inherit_stdin = false});
    // Wine runs a host program without a process to wait for; the link tells when it ran.
    for (int waited = 0; ln && !is_link(link) && waited < 10000; waited += 50)
      ::Sleep(50);
    made = is_link(link);
  }
  ::HeapFree(::GetProcessHeap(), 0, target_name);
  ::HeapFree(::GetProcessHeap(), 0, link_name);
  return made;
}

enum class LinkKind { none, junction, symbolic, host };

// Makes `link` lead to the directory `target` in the first way the file system offers.
LinkKind make_directory_link(const fs::path& link, const fs::path& target) {
  if (make_junction(link, target)) return LinkKind::junction;
  if (::CreateSymbolicLinkW(
          link.c_str(), target.c_str(),
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
      is_link(link)) {
    return LinkKind::symbolic;
  }
  if (make_host_symbolic_link(link, target)) return LinkKind::host;
  return LinkKind::none;
}

// Wine shows a host's link to a file as the file itself, so only the system's own
// symbolic links serve here.
bool make_file_link(const fs::path& link, const fs::path& target) {
  return ::CreateSymbolicLinkW(link.c_str(), target.c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
         is_link(link);
}

TEST_F(Win32Dirs, LinksOutOfTheTreeAreRemovedNeverFollowed) {
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside / "inner");
  fs::create_directories(outside / "empty");
  write(outside / "keep.txt", "keep");
  write(outside / "inner" / "keep.txt", "keep");
  const fs::path tree = root_ / "tree";
  fs::create_directories(tree / "sub");
  write(tree / "sub" / "file.txt", "x");

  // One link to a directory with contents, one to an empty directory (which removing the
  // link the wrong way would remove), and where possible one to a file.
  const LinkKind kind = make_directory_link(tree / "sub" / "full-link", outside);
  if (kind == LinkKind::none) {
    GTEST_SKIP() << "this file system makes neither junctions nor symbolic links";
  }
  // Under Wine a host link is made by starting the host's ln, which now and then does not
  // come to pass a second time; on Windows both are junctions.
  if (make_directory_link(tree / "sub" / "empty-link", outside / "empty") != kind) {
    GTEST_SKIP() << "this file system made one link to a directory but not a second alike";
  }
  const bool file_link = make_file_link(tree / "file-link", outside / "keep.txt");
  ASSERT_TRUE(fs::exists(tree / "sub" / "full-link" / "keep.txt"));

  platform::remove_tree(tree);
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_TRUE(fs::exists(outside / "inner" / "keep.txt"));
  EXPECT_TRUE(fs::is_directory(outside / "empty"));
  EXPECT_FALSE(fs::exists(tree / "sub" / "file.txt"));
  if (file_link) {
    EXPECT_FALSE(fs::exists(tree / "file-link"));
  }
  // Wine cannot remove a host's link to a directory without removing its target, so
  // those links, and the directories holding them, stay.
  if (kind != LinkKind::host) {
    EXPECT_FALSE(fs::exists(tree));
  }
}

TEST_F(Win32Dirs, ARootThatIsItselfALinkIsNeverFollowed) {
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  write(outside / "keep.txt", "keep");
  const fs::path link = root_ / "link";
  const LinkKind kind = make_directory_link(link, outside);
  if (kind == LinkKind::none) {
    GTEST_SKIP() << "this file system makes neither junctions nor symbolic links";
  }
  platform::remove_tree(link);
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  if (kind != LinkKind::host) {
    EXPECT_FALSE(is_link(link));
  }
}

// A process that has just ended lets go of its handles a moment later: a file still held
// (without delete sharing) when the removal starts goes once it is let go.
TEST_F(Win32Dirs, AnEntryLetGoOfShortlyAfterIsRemovedToo) {
  const fs::path tree = root_ / "tree";
  fs::create_directories(tree / "inbox");
  write(tree / "inbox" / "held.txt", "x");
  const HANDLE held = ::CreateFileW((tree / "inbox" / "held.txt").c_str(), GENERIC_READ,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Held for real: the file cannot go while the handle is open.
  ASSERT_FALSE(::DeleteFileW((tree / "inbox" / "held.txt").c_str()));
  std::thread letting_go([held] {
    ::Sleep(300);
    ::CloseHandle(held);
  });
  platform::remove_tree(tree);
  letting_go.join();
  EXPECT_FALSE(fs::exists(tree));
}

// TMP may name a directory relative to the working directory; what the suite makes under
// it is absolute all the same.
TEST(Win32TempDirectory, ARelativeTmpIsMadeAbsolute) {
  win32_test::ScopedEnv tmp(L"TMP", L"relative-tmp");
  const fs::path dir = platform::temp_directory();
  EXPECT_TRUE(dir.is_absolute()) << dir.string();
}

// The --logfile file: no process the suite starts inherits its handle.
TEST_F(Win32Dirs, AFileOpenedForWritingIsNotInherited) {
  const std::string name = (root_ / "log.txt").string();
  const platform::Result<platform::OpenFile> file = platform::open_for_writing(name);
  ASSERT_TRUE(file) << file.error().message();
  // The C runtime hands the file's handle out as an integer; only a cast makes it one again.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file.value().get())));
  DWORD flags = 0;
  ASSERT_TRUE(::GetHandleInformation(handle, &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
}

TEST(Win32Profile, TheProfileIsUserprofileOrElseTheSystems) {
  {
    win32_test::ScopedEnv profile(L"USERPROFILE", L"C:\\Users\\sandbox");
    EXPECT_EQ(platform::user_profile_directory(), fs::path(L"C:\\Users\\sandbox"));
  }
  for (const wchar_t* value : {L"", static_cast<const wchar_t*>(nullptr)}) {
    win32_test::ScopedEnv profile(L"USERPROFILE", value);
    const std::optional<fs::path> system = platform::user_profile_directory();
    ASSERT_TRUE(system.has_value());
    EXPECT_TRUE(fs::is_directory(*system)) << system->string();
  }
}

}  // namespace
