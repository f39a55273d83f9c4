// A perch whose parts were replaced by links, FIFOs or devices, as someone with write access
// to the home could leave it: zarn never follows the replacement, never waits on it and
// never reads it without bound. What the link points at stays exactly as it was; the
// command refuses with an error naming the part, or, where the part is not needed, goes on
// without it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#endif
#include <fstream>
#include <map>
#include <sstream>

#ifdef _WIN32
#include "platform/win32/start_attempts.hpp"
#endif
#include "zarn_run.hpp"

namespace zarn_test {
namespace {

using testing::HasSubstr;
using testing::Not;
using namespace std::chrono_literals;

// What a replaced part is replaced by.
enum class Replacement {
  directory_link,  // a link to the victim directory
  file_link,       // a link to a file in the victim directory
  fifo,            // a FIFO with no writer (POSIX)
  zero_device,     // a link to /dev/zero (POSIX)
  plain_file,      // a regular file of its own
};

struct LinkCase {
  const char* name;
  const char* part;  // under the perch "p"; "" for the perch directory "r" itself
  Replacement replacement;
  std::vector<std::string> command;
  int code;
  const char* in_err;               // part of standard error ("" for none in particular)
  bool with_damaged_entry = false;  // an inbox entry that poll must set aside
};

void PrintTo(const LinkCase& c, std::ostream* out) {
  *out << c.name;
}

// The directory the links point into, and what it holds before the run.
const std::map<std::string, std::string> kVictim = {
    {"keep.txt", "kept\n"},
    {"old.msg", "from: someone\ndeferred: no\n\nnot for zarn\n"},
    {"secret", "the target's own text\n"},
};

std::map<std::string, std::string> contents_of(const fs::path& directory) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::directory_iterator(directory)) {
    std::ifstream stream(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    found[entry.path().filename().string()] = text.str();
  }
  return found;
}

#ifdef _WIN32
bool is_reparse_point(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The host's name of `path` when the test runs under Wine; empty on Windows itself.
std::wstring host_name(const fs::path& path) {
  using HostName = char*(CDECL*)(LPCWSTR);
  const auto host_name_of = reinterpret_cast<HostName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (host_name_of == nullptr) return {};
  char* name = host_name_of(path.c_str());
  if (name == nullptr) return {};
  const std::wstring converted = fs::path(name).wstring();
  HeapFree(GetProcessHeap(), 0, name);
  return converted;
}

// Runs a program of Wine's host (`program`, e.g. L"Z:\\bin\\ln") with `words`, for what
// Wine's own calls cannot make: links and FIFOs as the host has them, which Wine shows as
// reparse points.
void run_on_host(const std::wstring& program, const std::vector<std::wstring>& words) {
  std::wstring command_line = program;
  for (const std::wstring& word : words)
    command_line += L" \"" + word + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  const bool made = platform::win32::start_with_attempts([&] {
    return CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &started);
  });
  if (!made) return;
  WaitForSingleObject(started.hProcess, 10000);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
}

// Whether what a host program made at `path` is a reparse point once it is there: Wine does
// not wait for the end of a host program, so the name is looked for for up to 10 s. Wine
// shows a host link to a directory as a reparse point, but one to a file as that file.
bool made_reparse_point(const fs::path& path) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(20);
  }
  return is_reparse_point(path);
}
#endif

// A link at `where` to `target`; false when this system (or Wine) cannot make one.
bool make_link(const fs::path& target, const fs::path& where, bool directory) {
#ifdef _WIN32
  // The standard library of this toolchain makes no links on Windows; the system does, and
  // under Wine the host does.
  const DWORD flags =
      (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (CreateSymbolicLinkW(where.c_str(), target.c_str(), flags) != 0 && is_reparse_point(where))
    return true;
  const std::wstring host_target = host_name(target);
  const std::wstring host_where = host_name(where);
  if (host_target.empty() || host_where.empty()) return false;
  run_on_host(L"Z:\\bin\\ln", {L"-s", host_target, host_where});
  return made_reparse_point(where);
#else
  std::error_code error;
  if (directory) {
    fs::create_directory_symlink(target, where, error);
  } else {
    fs::create_symlink(target, where, error);
  }
  return !error;
#endif
}

// Puts `replacement` at `where`; false when this system (or Wine) cannot make it.
bool replace(const fs::path& where, Replacement replacement, const fs::path& victim) {
  std::error_code error;
  fs::remove_all(where, error);
  switch (replacement) {
    case Replacement::directory_link:
      return make_link(victim, where, true);
    case Replacement::file_link:
      return make_link(victim / "secret", where, false);
    case Replacement::plain_file: {
      std::ofstream file(where, std::ios::binary);
      file << "a file where a directory belongs\n";
      return static_cast<bool>(file);
    }
    case Replacement::fifo:
      // POSIX only: Windows has no FIFO or device that a name in a directory stands for.
#ifndef _WIN32
      return ::mkfifo(where.c_str(), 0600) == 0;
#endif
    case Replacement::zero_device:
#ifndef _WIN32
      fs::create_symlink("/dev/zero", where, error);
      return !error;
#endif
      return false;
  }
  return false;
}

class ReplacedPart : public testing::TestWithParam<LinkCase> {};

TEST_P(ReplacedPart, IsNeverFollowedNorWaitedOn) {
  const LinkCase& c = GetParam();
  TempHome home;
  const fs::path victim = home.path() / "victim";
  fs::create_directories(victim);
  for (const auto& [name, text] : kVictim)
    home.write(fs::path("victim") / name, text);
  ASSERT_EQ(Zarn(home, {"setup", "p"}).run().code, 0);
  ASSERT_EQ(Zarn(home, {"setup", "other"}).run().code, 0);
  ASSERT_EQ(Zarn(home, {"send", "p", "other"}).input("fine\n").run().code, 0);
  if (c.with_damaged_entry)
    fs::create_directory(home.perch("p") / "inbox" / "00000000000000000001-1-0.msg");
  const fs::path where =
      std::string_view(c.part).empty() ? home.perch("r") : home.perch("p") / c.part;
  if (!replace(where, c.replacement, victim)) GTEST_SKIP() << "this system cannot make it";

  // A run that waited on a FIFO or read a device without end would outlast the limit.
  const Result run = Zarn(home, c.command).input("hello\n").run(20s);
  EXPECT_EQ(run.code, c.code) << run.err;
  EXPECT_THAT(run.err, HasSubstr(c.in_err));
  EXPECT_THAT(run.out + run.err, Not(HasSubstr("the target's own text")));
  EXPECT_THAT(run.out, Not(HasSubstr("not for zarn")));
  EXPECT_EQ(contents_of(victim), kVictim);
}

std::vector<LinkCase> link_cases() {
  using R = Replacement;
  std::vector<LinkCase> cases = {
      // poll would clear the wake-ups of the directory the link points at
      {"WakeLinkPoll", "wake", R::directory_link, {"poll", "p", "--once"}, 1, "wake"},
      // the message is stored; only the wake-up is refused
      {"WakeLinkSend", "wake", R::directory_link, {"send", "p", "other"}, 0, "could not be woken"},
      // poll would take the target's *.msg files for messages, or set them aside
      {"InboxLinkPoll", "inbox", R::directory_link, {"poll", "p", "--once"}, 1, "inbox"},
      {"InboxLinkDeliver", "inbox", R::directory_link, {"deliver", "p", "other"}, 1, "inbox"},
      // send would record its sender in the target
      {"SendersLinkSend", "senders", R::directory_link, {"send", "p", "mallory"}, 1, "senders"},
      // poll and psyche-download refuse a perch whose senders is no directory of its own
      {"SendersLinkPoll", "senders", R::directory_link, {"poll", "p", "--once"}, 1, "senders"},
      {"SendersLinkDownload",
       "senders",
       R::directory_link,
       {"live", "psyche-download", "p"},
       1,
       "senders"},
      {"SendersFileSend", "senders", R::plain_file, {"send", "p", "mallory"}, 1, "senders"},
      {"SendersFilePoll", "senders", R::plain_file, {"poll", "p", "--once"}, 1, "senders"},
      {"SendersFileDownload",
       "senders",
       R::plain_file,
       {"live", "psyche-download", "p"},
       1,
       "senders"},
      // poll would move what it sets aside into the target; it skips the entry instead
      {"DamagedLinkPoll",
       "damaged",
       R::directory_link,
       {"poll", "p", "--once"},
       0,
       "cannot move it aside",
       true},
      // setup would build the perch's parts inside the target
      {"PerchLinkSetup", "", R::directory_link, {"setup", "r"}, 1, "zarnery"},
      {"PerchLinkReboot", "", R::directory_link, {"reboot", "r"}, 1, "zarnery"},
      // psyche-download would print whatever file the description links to
      {"InfoFileLinkDownload",
       "info.json",
       R::file_link,
       {"live", "psyche-download", "p"},
       1,
       "info.json"},
      {"InfoFileLinkList", "info.json", R::file_link, {"list", "--all", "--verbose"}, 0, ""},
  };
  // A FIFO with no writer blocks an open for reading; /dev/zero never ends.
  for (const R replacement : {R::fifo, R::zero_device}) {
    const bool fifo = replacement == R::fifo;
    const std::vector<std::pair<const char*, std::vector<std::string>>> commands = {
        {fifo ? "InfoFifoList" : "InfoZeroList", {"list"}},
        {fifo ? "InfoFifoListAllVerbose" : "InfoZeroListAllVerbose",
         {"list", "--all", "--verbose"}},
        {fifo ? "InfoFifoSessionResume" : "InfoZeroSessionResume", {"session-resume"}},
        {fifo ? "InfoFifoCleanupSession" : "InfoZeroCleanupSession", {"cleanup-session"}},
        {fifo ? "InfoFifoCommune" : "InfoZeroCommune", {"live", "commune", "other", "hi"}},
    };
    for (const auto& [name, command] : commands)
      cases.push_back({name, "info.json", replacement, command, 0, ""});
    cases.push_back({fifo ? "InfoFifoDownload" : "InfoZeroDownload",
                     "info.json",
                     replacement,
                     {"live", "psyche-download", "p"},
                     1,
                     "info.json"});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Parts, ReplacedPart, testing::ValuesIn(link_cases()),
                         [](const testing::TestParamInfo<LinkCase>& param) {
                           return std::string(param.param.name);
                         });

// A perch directory that is a link is no perch for the commands that only look: list and
// session-resume do not name it, deliver finds no perch there.
TEST(LinkedPerch, IsNoPerchForTheCommandsThatLook) {
  TempHome home;
  fs::create_directories(home.path() / ".qmr" / "zarnery");
  ASSERT_EQ(Zarn(home, {"setup", "real"}).run().code, 0);
  if (!make_link(home.perch("real"), home.perch("alias"), true))
    GTEST_SKIP() << "this system cannot make a directory link";
  EXPECT_EQ(Zarn(home, {"session-resume"}).run().out, "real\n");
  const Result deliver = Zarn(home, {"deliver", "alias", "me"}).input("x\n").run();
  EXPECT_EQ(deliver.code, 1);
  EXPECT_THAT(deliver.err, HasSubstr("NO_PERCH:alias"));
  EXPECT_EQ(home.inbox_entries("real"), 0U);
}

// Parts that are missing are no damage: a perch written by other means, with an inbox
// alone, is polled and written to, its wake and senders made as they are needed.
TEST(PartialPerch, LacksNothingButItsInbox) {
  TempHome home;
  home.write(".qmr/zarnery/bare/inbox/00000000000000000001-1-0.msg",
             "from: someone\ndeferred: no\n\nhello\n");
  const Result poll = Zarn(home, {"poll", "bare", "--once"}).run();
  EXPECT_EQ(poll.code, 0) << poll.err;
  EXPECT_EQ(poll.out, "hello\n__REPLY_TO__:someone\n");
  EXPECT_EQ(Zarn(home, {"send", "bare", "me"}).input("x\n").run().code, 0);
  EXPECT_EQ(home.names_in(".qmr/zarnery/bare/senders"), std::vector<std::string>{"me"});
}

}  // namespace
}  // namespace zarn_test
