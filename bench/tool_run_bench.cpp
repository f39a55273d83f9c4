// A run of the tool driver against a bare spawn, wait and pipe drain of the same program.
// Run with repetitions and random interleaving, so that both are measured side by side.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "driver/tool_command.hpp"

// Times running /bin/true to its end, once through driver::ToolCommand and once through
// posix_spawn with three pipes, so the two wall-clock figures can be compared directly.
extern char** environ;

namespace {

constexpr const char* kProgram = "/bin/true";

void BM_ToolCommand(benchmark::State& state) {
  for (auto _ : state) {
    driver::ToolCommand command(kProgram);
    benchmark::DoNotOptimize(command.arg("x").run());
  }
}
BENCHMARK(BM_ToolCommand)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5);

void drain(int fd) {
  char buffer[4096];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
  ::close(fd);
}

void BM_BareSpawn(benchmark::State& state) {
  for (auto _ : state) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) {
      state.SkipWithError("pipe");
      return;
    }
    // dup2 clears close-on-exec on descriptors 0 to 2, so they survive into the program, while the
    // O_CLOEXEC pipe ends close at exec.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    char arg0[] = "/bin/true";
    char arg1[] = "x";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid;
    const int spawned = ::posix_spawn(&pid, kProgram, &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ::close(in[1]);
    // The parent's copies of the write ends must be closed first: while one stays open, read never
    // reports end of file and drain blocks.
    drain(out[0]);
    drain(err[0]);
    // Tested after the cleanup, so a failed spawn releases its descriptors too; pid is not usable
    // then and must not reach waitpid.
    if (spawned != 0) {
      state.SkipWithError("posix_spawn");
      return;
    }
    int status;
    ::waitpid(pid, &status, 0);
  }
}
BENCHMARK(BM_BareSpawn)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5);

}  // namespace
