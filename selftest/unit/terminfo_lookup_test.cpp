/*
 * Checks how a terminal description is located: which directories are searched, which file is
 * taken for a name, and what happens without a usable file. The directory tests compare computed
 * lists, while the file tests build small databases in a scratch directory that their fixture
 * owns. The description tests derive from that fixture and point the search at two of its
 * subdirectories, so an installed database does not affect them.
 */
#include "harness/terminal/terminfo/lookup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/terminal/terminfo/find_description.hpp"
#include "terminfo_tools.hpp"

namespace {

namespace fs = std::filesystem;
using suite::terminfo::DescriptionSettings;
using suite::terminfo::find_description;
using suite::terminfo::find_entry_file;
using suite::terminfo::LookupSettings;
using suite::terminfo::terminfo_directories;
using suite::terminfo::terminfo_home;

struct DirectoriesCase {
  const char* what;
  LookupSettings settings;
  std::vector<fs::path> expected;
};

TEST(TerminfoLookupTest, SearchesTheDirectoriesInOrder) {
  // The settings are positional: TERMINFO, TERMINFO_DIRS, then the home directory. TERMINFO_DIRS
  // is split at colons, so "/a::/b:" gives the four entries "/a", "", "/b" and "", with TERMINFO
  // still in front of them.
  const DirectoriesCase cases[] = {
      {"nothing set",
       {std::nullopt, std::nullopt, fs::path("/home/me")},
       {"/home/me/.terminfo", "/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
        "/boot/system/data/terminfo"}},
      {"no home",
       {std::nullopt, std::nullopt, std::nullopt},
       {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/boot/system/data/terminfo"}},
      {"TERMINFO first",
       {"/ti", std::nullopt, fs::path("/home/me")},
       {"/ti", "/home/me/.terminfo", "/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
        "/boot/system/data/terminfo"}},
      {"TERMINFO_DIRS replaces the home and the usual places",
       {std::nullopt, ":/opt/ti", fs::path("/home/me")},
       {"/usr/share/terminfo", "/opt/ti"}},
      {"every empty entry is the system database",
       {"/ti", "/a::/b:", std::nullopt},
       {"/ti", "/a", "/usr/share/terminfo", "/b", "/usr/share/terminfo"}},
      {"an empty TERMINFO_DIRS is one empty entry",
       {std::nullopt, "", fs::path("/home/me")},
       {"/usr/share/terminfo"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminfo_directories(c.settings), c.expected) << c.what;
  }
}

TEST(TerminfoLookupTest, HomeIsUserProfileUnlessItIsEmpty) {
  const fs::path profile = "/home/profile";
  EXPECT_EQ(terminfo_home("/users/me", profile), fs::path("/users/me"));
  EXPECT_EQ(terminfo_home("", profile), profile);
  EXPECT_EQ(terminfo_home(std::nullopt, profile), profile);
  EXPECT_EQ(terminfo_home(std::nullopt, std::nullopt), std::nullopt);
}

// The smallest valid entry: a name and nothing else.
std::string minimal_entry() {
  // The length is explicit because the bytes contain zeros: without it the constructor would stop
  // at the first zero and keep 3 of the 14 bytes.
  return std::string("\x1a\x01\x02\0\0\0\0\0\0\0\0\0a\0", 14);
}

class EntryFileTest : public ::testing::Test {
 protected:
  fs::path make_entry(const fs::path& relative, const std::string& bytes = minimal_entry()) {
    const auto file = root_.path() / relative;
    terminfo_tools::write_file(file, bytes);
    return file;
  }
  fs::path directory(const char* name) const { return root_.path() / name; }

  terminfo_tools::ScratchDirectory root_;
};

TEST_F(EntryFileTest, FindsTheEntryUnderItsFirstCharacterOrItsHexCode) {
  const auto by_letter = make_entry("one/x/xterm");
  const auto by_hex = make_entry("two/78/xterm");
  make_entry("three/x/xterm");
  const auto hex_too = make_entry("three/78/xterm");

  // The code of "x" is 0x78, hence the directory "78" in the second database.
  EXPECT_EQ(find_entry_file("xterm", {directory("one")}), by_letter);
  EXPECT_EQ(find_entry_file("xterm", {directory("two")}), by_hex);
  EXPECT_EQ(find_entry_file("xterm", {directory("three")}), directory("three") / "x" / "xterm");
  // Directory order outranks the form of the subdirectory: the hex form in "two" wins over the
  // letter form in "one".
  EXPECT_EQ(find_entry_file("xterm", {directory("two"), directory("one")}), by_hex);
  (void)hex_too;
}

TEST_F(EntryFileTest, TakesTheFirstDirectoryThatHasTheEntry) {
  const auto later = make_entry("later/v/vt100");
  fs::create_directories(directory("empty") / "v");
  fs::create_directories(directory("shadow") / "v" / "vt100");  // a directory, no file
  // The search has to step over a directory that does not exist, one without the entry, and one
  // where the name belongs to a directory.
  EXPECT_EQ(find_entry_file("vt100", {directory("missing"), directory("empty"), directory("shadow"),
                                      directory("later")}),
            later);
  EXPECT_EQ(find_entry_file("vt220", {directory("later")}), std::nullopt);
}

// The bytes c3 a9 are the UTF-8 form of the single character U+00E9, so the subdirectory is "e9"
// and not "c3", the code of the first byte.
TEST_F(EntryFileTest, UsesTheCodeOfAWholeCharacter) {
  const auto entry = make_entry("db/e9/\xc3\xa9term");
  EXPECT_EQ(find_entry_file("\xc3\xa9term", {directory("db")}), entry);
}

TEST_F(EntryFileTest, LooksUpOnlyPlainFileNames) {
  // Each of these names reaches an existing file outside the database when joined as is.
  const auto absolute = make_entry("elsewhere/entry");
  make_entry("x/xterm");       // db/./../x/xterm
  make_entry("db/x/x/xterm");  // db/x/x/xterm
  // Joining a path with an absolute one drops the left side, so the absolute name would leave "db"
  // altogether. The empty name has no first character to pick a subdirectory by.
  for (const auto& name :
       {std::string("../x/xterm"), std::string("x/xterm"), absolute.string(), std::string()}) {
    EXPECT_EQ(find_entry_file(name, {directory("db")}), std::nullopt) << "'" << name << "'";
  }
}

class FindDescriptionTest : public EntryFileTest {
 protected:
  DescriptionSettings settings(std::optional<std::string> term,
                               std::optional<std::string> msyscon) const {
    DescriptionSettings result;
    result.term = std::move(term);
    // Setting this list keeps the home and the usual system directories out of the search.
    result.lookup.terminfo_dirs = directory("first").string() + ":" + directory("second").string();
    result.msyscon = std::move(msyscon);
    return result;
  }
};

TEST_F(FindDescriptionTest, ReadsTheEntryThatTermNames) {
  make_entry("second/a/ansi-test");
  const auto description = find_description(settings("ansi-test", "mintty.exe"));
  ASSERT_TRUE(description);
  // The name comes from the bytes of the entry, not from the file name, and proves that the mintty
  // fallback was not used.
  EXPECT_EQ(description->names, std::vector<std::string>{"a"});
}

TEST_F(FindDescriptionTest, FallsBackToTheMinttyDescriptionOnlyInMintty) {
  make_entry("first/b/broken", "not an entry");
  make_entry("second/b/broken");  // never reached: the first file found decides
  // "unknown" has no file in either directory, while "broken" has one that cannot be read as an
  // entry; both must end in the fallback.
  for (const auto* term : {"unknown", "broken"}) {
    const auto mintty = find_description(settings(term, "mintty.exe"));
    ASSERT_TRUE(mintty) << term;
    EXPECT_EQ(mintty->names, std::vector<std::string>{"cygwin"});
    // The value has to match exactly: a missing ".exe", other letter case or a trailing space
    // rules the fallback out.
    for (const auto& msyscon : std::vector<std::optional<std::string>>{
             std::nullopt, "mintty", "MINTTY.EXE", "mintty.exe "}) {
      EXPECT_FALSE(find_description(settings(term, msyscon))) << term << " " << *msyscon;
    }
  }
}

TEST_F(FindDescriptionTest, HasNoDescriptionWithoutTerm) {
  make_entry("first/a/ansi-test");
  EXPECT_FALSE(find_description(settings(std::nullopt, "mintty.exe")));
}

}  // namespace
