#include "platform/descendants.hpp"

#include "own_children.hpp"

#include <algorithm>
#include <array>
#include <atomic>

#ifdef __linux__
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "unique_fd.hpp"
#endif

namespace platform {
namespace posix {

std::shared_mutex& own_children_lock() {
  static std::shared_mutex* lock = new std::shared_mutex;  // never destroyed: exit paths
  return *lock;
}

namespace {

// The ids of the children collected last, oldest overwritten first.
constexpr std::size_t kCollectedKept = 1024;
std::array<std::atomic<pid_t>, kCollectedKept> g_collected{};
std::atomic<std::size_t> g_next_collected{0};

}  // namespace

void note_collected(pid_t pid) noexcept {
  g_collected[g_next_collected.fetch_add(1) % kCollectedKept].store(pid);
}

bool collected_lately(pid_t pid) noexcept {
  return std::any_of(g_collected.begin(), g_collected.end(),
                     [pid](const std::atomic<pid_t>& slot) { return slot.load() == pid; });
}

}  // namespace posix

#ifdef __linux__
namespace {

using posix::UniqueFd;

constexpr auto kGiveUpAfter = std::chrono::seconds(2);
constexpr auto kLookAgainAfter = std::chrono::milliseconds(1);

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

// Ends `pid` when it names `dir`. The process descriptor is opened before the process is
// looked at, so the signal reaches the process that was looked at, or none, even should
// the id be taken over meanwhile. True when it was signalled.
bool end_if_naming(pid_t pid, std::string_view dir) {
  const long pidfd = ::syscall(SYS_pidfd_open, pid, 0);
  const UniqueFd process(pidfd >= 0 ? static_cast<int>(pidfd) : -1);
  if (!process_names(pid, dir)) return false;
  if (process) return ::syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0) == 0;
  return errno == ENOSYS && ::kill(pid, SIGKILL) == 0;  // a kernel without process descriptors
}

// Collects the ended children of this process that no Child owns: adopted orphans.
// Gives their ids.
std::vector<pid_t> collect_adopted_orphans(const std::vector<ProcessEntry>& all) {
  const pid_t self = ::getpid();
  std::vector<pid_t> collected;
  std::unique_lock lock(posix::own_children_lock());
  for (const ProcessEntry& entry : all) {
    if (entry.parent != self || entry.state != 'Z' || posix::started_as_child(entry.pid)) continue;
    posix::note_collected(entry.pid);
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

}  // namespace

void keep_descendants() noexcept {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void end_descendants_naming(const std::filesystem::path& directory) noexcept {
  try {
    const std::string dir = directory.string();
    const auto give_up = std::chrono::steady_clock::now() + kGiveUpAfter;
    std::vector<pid_t> ended;
    for (;;) {
      const std::vector<ProcessEntry> all = all_processes();
      const std::vector<ProcessEntry> below = descendants_of(::getpid(), all);
      for (const ProcessEntry& entry : below) {
        if (entry.state != 'Z' && end_if_naming(entry.pid, dir)) ended.push_back(entry.pid);
      }
      const std::vector<pid_t> collected = collect_adopted_orphans(all);
      // Done once everything ended here has been collected: what was just killed is gone
      // a moment later (its zombie passes to this process when its parent goes too), and
      // whatever it started meanwhile is found by the next look.
      const bool pending = std::any_of(below.begin(), below.end(), [&](const ProcessEntry& e) {
        return contains(ended, e.pid) && !contains(collected, e.pid);
      });
      if (!pending || std::chrono::steady_clock::now() >= give_up) return;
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
