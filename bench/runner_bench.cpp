// The runner's cost per case: the real run loop and pretty report over synthetic tables of
// trivial cases, against creating and joining a bare thread with the same stack size.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness/reports/pretty_report.hpp"
#include "harness/run/run_loop.hpp"

namespace {

constexpr std::size_t kStack = 2 * 1024 * 1024;

std::optional<std::string> trivial() {
  return std::nullopt;
}

// The report goes to a file, as it does when the output is redirected: every fragment is
// one write, as on standard output. Each run starts the file afresh.
class FileTerminal : public suite::Terminal {
 public:
  FileTerminal() {
    char path[] = "/tmp/runner_bench_XXXXXX";
    fd_ = ::mkstemp(path);
    if (fd_ < 0) throw suite::OutputError("no report file");
    ::unlink(path);
  }
  ~FileTerminal() override { ::close(fd_); }
  void write(std::string_view text) override {
    if (::write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      throw suite::OutputError("write failed");
  }
  void flush() override {}
  void set_foreground(suite::Colour) override {}
  void reset() override {}

 private:
  int fd_;
};

std::vector<suite::SelectedCase> table(std::size_t count) {
  // The descriptors hold views of the names, which must outlive every run.
  static std::vector<std::string> names;
  while (names.size() < count)
    names.push_back("case_" + std::to_string(names.size()));
  std::vector<suite::SelectedCase> cases;
  for (std::size_t i = 0; i < count; ++i) {
    suite::CaseDescriptor d;
    d.name = names[i];
    d.function = trivial;
    cases.push_back({i, d});
  }
  return cases;
}

void BM_RunLoop(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::vector<suite::SelectedCase> cases = table(count);
  suite::LoopSettings settings;
  settings.workers = static_cast<std::size_t>(state.range(1));
  settings.stack_size = kStack;
  for (auto _ : state) {
    FileTerminal terminal;
    suite::PrettyReport report(terminal, {.colour = false,
                                          .concurrent = settings.workers > 1,
                                          .show_output = false,
                                          .time_options = {}});
    suite::RunTally tally;
    tally.total = count;
    report.run_started(count, std::nullopt);
    suite::run_loop(cases, settings, report, [&](suite::CompletedCase done) {
      report.case_finished(done);
      tally.record(done);
    });
    report.run_finished(tally);
  }
  state.counters["cases"] = static_cast<double>(count);
}

void* nothing(void*) {
  return nullptr;
}

// The floor: one thread with the same stack size created and joined per case.
void BM_BareThread(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    for (std::size_t i = 0; i < count; ++i) {
      pthread_attr_t attributes;
      ::pthread_attr_init(&attributes);
      ::pthread_attr_setstacksize(&attributes, kStack);
      pthread_t thread;
      if (::pthread_create(&thread, &attributes, nothing, nullptr) != 0) {
        state.SkipWithError("pthread_create");
        return;
      }
      ::pthread_attr_destroy(&attributes);
      ::pthread_join(thread, nullptr);
    }
  }
  state.counters["cases"] = static_cast<double>(count);
}

// About a tenth of a second or more per iteration, whatever the table's size.
int registered = [] {
  for (const std::int64_t count : {1000, 10000, 100000}) {
    const std::int64_t iterations = count >= 10000 ? 1 : 10;
    for (const std::int64_t workers : {1, 2}) {
      benchmark::RegisterBenchmark("BM_RunLoop", BM_RunLoop)
          ->Args({count, workers})
          ->Iterations(iterations)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
    benchmark::RegisterBenchmark("BM_BareThread", BM_BareThread)
        ->Arg(count)
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return 0;
}();

}  // namespace
