#include "platform/descendants.hpp"

#include "own_children.hpp"

#include <shared_mutex>

#ifdef __linux__
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/thread.hpp"
#include "unique_fd.hpp"
#endif

namespace platform {
namespace posix {

std::shared_mutex& own_children_lock() {
  static std::shared_mutex* lock = new std::shared_mutex;  // never destroyed: exit paths
  return *lock;
}

}  // namespace posix

#ifdef __linux__
namespace {

using posix::UniqueFd;

constexpr auto kGiveUpAfter = std::chrono::seconds(2);
constexpr auto kLookAgainAfter = std::chrono::milliseconds(1);
// Looks in a row that find nothing before a directory is taken to have no process left.
constexpr int kQuietLooksToEnd = 2;

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  char state = '?';  // 'Z': ended, not yet collected
};

// The whole of a small file of /proc; empty when it cannot be read (the process has
// gone, or may not be looked at).
std::string read_proc_file(const std::string& path) {
  std::string text;
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return text;
    }
  }
}

// Every process of the system with its parent and state, from /proc/<pid>/stat.
std::vector<ProcessEntry> all_processes() {
  std::vector<ProcessEntry> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    // "pid (name) state ppid ...": the name may hold anything, so it ends at the last ')'.
    const std::string stat = read_proc_file("/proc/" + std::string(entry->d_name) + "/stat");
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || stat.size() < name_end + 4) continue;
    found.push_back({static_cast<pid_t>(pid),
                     static_cast<pid_t>(std::strtol(stat.c_str() + name_end + 4, nullptr, 10)),
                     stat[name_end + 2]});
  }
  ::closedir(proc);
  return found;
}

// The processes below `ancestor`, from a listing of all of them.
std::vector<ProcessEntry> descendants_of(pid_t ancestor, const std::vector<ProcessEntry>& all) {
  std::vector<ProcessEntry> below;
  std::vector<pid_t> parents{ancestor};
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    for (const ProcessEntry& entry : all) {
      if (entry.parent != parent) continue;
      below.push_back(entry);
      parents.push_back(entry.pid);
    }
  }
  return below;
}

// Whether `path` is `dir` or a path below it.
bool lies_in(std::string_view path, std::string_view dir) {
  return path.starts_with(dir) && (path.size() == dir.size() || path[dir.size()] == '/');
}

// Whether an entry of the environment `environ` (NUL-separated NAME=value) has the
// value `dir` or a path below it.
bool names_directory(std::string_view environ, std::string_view dir) {
  while (!environ.empty()) {
    const std::size_t end = std::min(environ.find('\0'), environ.size());
    std::string_view entry = environ.substr(0, end);
    environ.remove_prefix(std::min(end + 1, environ.size()));
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    entry.remove_prefix(equals + 1);
    if (lies_in(entry, dir)) return true;
  }
  return false;
}

// Where the link /proc/<pid>/<name> points (a process's working directory or root); empty
// when it cannot be read.
std::string proc_link(pid_t pid, const char* name) {
  const std::string link = "/proc/" + std::to_string(pid) + "/" + name;
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return target;
}

// Whether `pid` names `dir`: in its environment, or as its working directory or root (a
// daemon that cleared its environment still works in the home).
bool process_names(pid_t pid, std::string_view dir) {
  return names_directory(read_proc_file("/proc/" + std::to_string(pid) + "/environ"), dir) ||
         lies_in(proc_link(pid, "cwd"), dir) || lies_in(proc_link(pid, "root"), dir);
}

// The process group of `pid`, from /proc/<pid>/stat ("pid (name) state ppid pgrp ...");
// 0 when it cannot be read.
pid_t group_of(pid_t pid) {
  const std::string stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos || stat.size() < name_end + 4) return 0;
  char* after_parent = nullptr;
  (void)std::strtol(stat.c_str() + name_end + 4, &after_parent, 10);
  return static_cast<pid_t>(std::strtol(after_parent, nullptr, 10));
}

// Ends `pid` when it names `dir`, and the process group it is in: a process that forks and
// ends in a loop stays ahead of any look, but its children stay in its group, and a
// signal to the group reaches every member at once, those being forked included. The
// process descriptor is opened before the process is looked at, so the signal reaches
// the process that was looked at, or none, even should the id be taken over meanwhile;
// its group is read from the process itself, and is ended even when the process has
// just gone, as a loop's members do: a group's id stays its own while any member is left.
// Only a group of the suite's descendants can be one that is not the suite's own (every
// tool starts in a session of its own). Gives whether it named `dir`, and the group that
// was ended with it (0 for none).
struct Ended {
  bool named = false;
  pid_t group = 0;
};
Ended end_if_naming(pid_t pid, std::string_view dir) {
  const long pidfd = ::syscall(SYS_pidfd_open, pid, 0);
  const UniqueFd process(pidfd >= 0 ? static_cast<int>(pidfd) : -1);
  if (!process_names(pid, dir)) return {};
  const pid_t group = group_of(pid);
  if (process)
    (void)::syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0);
  else if (errno == ENOSYS)
    (void)::kill(pid, SIGKILL);  // a kernel without process descriptors
  if (group > 1 && group != ::getpgrp()) {
    (void)::kill(-group, SIGKILL);
    return {.named = true, .group = group};
  }
  return {.named = true};
}

// Ends again every group in `groups` that still has a member (a zombie not yet collected
// counts), and forgets a group once it has none, so that its id, free again, is never
// signalled: true when one had.
bool end_groups_still_there(std::vector<pid_t>& groups) {
  std::erase_if(groups, [](pid_t group) { return ::kill(-group, SIGKILL) != 0; });
  return !groups.empty();
}

// Collects the ended children of this process that no Child owns: adopted orphans.
// Gives their ids.
std::vector<pid_t> collect_adopted_orphans(const std::vector<ProcessEntry>& all) {
  const pid_t self = ::getpid();
  std::vector<pid_t> collected;
  std::unique_lock lock(posix::own_children_lock());
  for (const ProcessEntry& entry : all) {
    if (entry.parent != self || entry.state != 'Z' || posix::started_as_child(entry.pid)) continue;
    pid_t done = -1;
    while ((done = ::waitpid(entry.pid, nullptr, WNOHANG)) == -1 && errno == EINTR) {
    }
    if (done == entry.pid) collected.push_back(entry.pid);
  }
  return collected;
}

bool contains(const std::vector<pid_t>& pids, pid_t pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// The write end of the pipe on which the SIGCHLD handler wakes the thread that collects
// adopted orphans; -1 while there is none.
int g_orphans_ended = -1;

// Passes on the id of the child that ended; when several end at once the system may
// give one signal for all of them, and the look at the whole process table finds the rest.
extern "C" void on_child_ended(int /*signal_number*/, siginfo_t* info, void* /*context*/) {
  const int saved = errno;
  const pid_t pid = info != nullptr ? info->si_pid : 0;
  (void)!::write(g_orphans_ended, &pid, sizeof pid);  // a full pipe: a look is pending already
  errno = saved;
}

// Collects `pid` when it is an ended child that no Child owns.
void collect_if_orphan(pid_t pid) {
  std::unique_lock lock(posix::own_children_lock());
  if (pid <= 0 || posix::started_as_child(pid)) return;
  while (::waitpid(pid, nullptr, WNOHANG) == -1 && errno == EINTR) {
  }
}

// Collects every ended child that no Child owns, by trying each process id there is:
// cheaper than reading each process's status, where thousands of orphans may wait. The
// lock is taken for a few ids at a time, so that starting a run never waits for long.
void collect_every_orphan() {
  std::vector<pid_t> ids;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid > 0 && *end == '\0') ids.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  constexpr std::size_t kIdsPerLock = 256;
  for (std::size_t first = 0; first < ids.size(); first += kIdsPerLock) {
    std::unique_lock lock(posix::own_children_lock());
    for (std::size_t i = first; i < std::min(ids.size(), first + kIdsPerLock); ++i) {
      if (posix::started_as_child(ids[i])) continue;
      while (::waitpid(ids[i], nullptr, WNOHANG) == -1 && errno == EINTR) {
      }
    }
  }
}

// How long after the last look at the whole process table another may come: such a look
// reads every process's status, which a flood of orphans would otherwise repeat without
// pause.
constexpr auto kWholeTableEvery = std::chrono::milliseconds(10);

// Collects adopted orphans as they end, so that a tool leaving many short-lived ones
// never fills the process table with zombies: woken by SIGCHLD with the id of the child
// that ended, it collects that child unless a Child owns it; and at most every 10 ms, and
// once things are quiet, it looks at the whole process table for the orphans whose
// signals the system merged.
void collect_orphans_as_they_end(int woken) {
  platform::set_current_thread_name("orphan reaper");
  pid_t ended[64];
  auto last_whole_look = std::chrono::steady_clock::now();
  bool look_due = false;
  for (;;) {
    pollfd readable{woken, POLLIN, 0};
    const int ready = ::poll(&readable, 1, look_due ? 10 : -1);
    if (ready < 0 && errno != EINTR) return;
    if (ready == 1) {
      const ssize_t n = ::read(woken, ended, sizeof ended);
      if (n <= 0 && errno != EINTR) return;
      for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof(pid_t)); ++i)
        collect_if_orphan(ended[i]);
      look_due = true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!look_due || (ready == 1 && now - last_whole_look < kWholeTableEvery)) continue;
    try {
      collect_every_orphan();
    } catch (...) {
      // Out of memory: the orphans wait for the next look, or for their case's end.
    }
    last_whole_look = now;
    look_due = false;
  }
}

// Starts the thread that collects orphans as they end, and SIGCHLD's handler that wakes
// it. Without a pipe or a thread, orphans are collected as their cases end.
void start_collecting_orphans() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  const int woken = ends[0];
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &before);  // the thread takes no signal of the others'
  // A small stack: the thread keeps what it lists on the heap.
  constexpr std::size_t kReaperStack = std::size_t{256} << 10;
  Result<Thread> reaper =
      Thread::start(kReaperStack, [woken] { collect_orphans_as_they_end(woken); });
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!reaper) {
    ::close(ends[0]);
    ::close(ends[1]);
    return;
  }
  g_orphans_ended = ends[1];
  struct sigaction action {};
  action.sa_sigaction = on_child_ended;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP | SA_SIGINFO;
  ::sigaction(SIGCHLD, &action, nullptr);
}

}  // namespace

void keep_descendants() noexcept {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  static std::once_flag once;
  try {
    std::call_once(once, start_collecting_orphans);
  } catch (...) {
    // No memory for the thread's state: orphans are collected as their cases end.
  }
}

void end_descendants_naming(const std::filesystem::path& directory) noexcept {
  try {
    const std::string dir = directory.string();
    const auto give_up = std::chrono::steady_clock::now() + kGiveUpAfter;
    std::vector<pid_t> ended;
    std::vector<pid_t> groups;
    int quiet_looks = 0;
    for (;;) {
      const std::vector<ProcessEntry> all = all_processes();
      const std::vector<ProcessEntry> below = descendants_of(::getpid(), all);
      bool found = false;
      for (const ProcessEntry& entry : below) {
        if (entry.state == 'Z') continue;
        const Ended look = end_if_naming(entry.pid, dir);
        if (!look.named) continue;
        found = true;
        ended.push_back(entry.pid);
        if (look.group != 0 && !contains(groups, look.group)) groups.push_back(look.group);
      }
      const std::vector<pid_t> collected = collect_adopted_orphans(all);
      // Done once looks find none alive, everything ended here has been collected and no
      // group ended here has a member left: what was just ended is gone a moment later
      // (its zombie passes to this process when its parent goes too), and whatever it
      // started meanwhile is found by a later look, or is a member of a group ended with
      // it. A process that forks and ends in a loop can be between two ids as a look
      // reads them, so it takes two looks in a row that find nothing.
      const bool pending =
          std::any_of(below.begin(), below.end(),
                      [&](const ProcessEntry& e) {
                        return contains(ended, e.pid) && !contains(collected, e.pid);
                      }) ||
          end_groups_still_there(groups);
      quiet_looks = found || pending ? 0 : quiet_looks + 1;
      if (quiet_looks >= kQuietLooksToEnd || std::chrono::steady_clock::now() >= give_up) return;
      std::this_thread::sleep_for(kLookAgainAfter);
    }
  } catch (...) {
    // Out of memory: what was not found stays.
  }
}
#else
void keep_descendants() noexcept {}
void end_descendants_naming(const std::filesystem::path&) noexcept {}
#endif

}  // namespace platform
