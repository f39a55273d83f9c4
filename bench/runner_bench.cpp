// The runner's cost per case: the real run loop and pretty report over synthetic tables of
// trivial cases, against creating and joining a bare thread with the same stack size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness/pretty_report.hpp"
#include "harness/run_loop.hpp"

namespace {

constexpr std::size_t kStack = 2 * 1024 * 1024;

std::optional<std::string> trivial() { return std::nullopt; }

// The report goes to a file, as it would when the output is redirected.
class FileTerminal : public suite::Terminal {
 public:
  FileTerminal() : fd_(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
  ~FileTerminal() override { ::close(fd_); }
  void write(std::string_view text) override {
    if (::write(fd_, text.data(), text.size()) < 0) throw suite::OutputError("write failed");
  }
  void flush() override {}
  void set_foreground(suite::Colour) override {}
  void reset() override {}

 private:
  int fd_;
};

std::vector<std::string>& names(std::size_t count) {
  static std::vector<std::string> all;
  while (all.size() < count) all.push_back("case_" + std::to_string(all.size()));
  return all;
}

std::vector<suite::SelectedCase> table(std::size_t count) {
  std::vector<suite::SelectedCase> cases;
  for (std::size_t i = 0; i < count; ++i) {
    suite::CaseDescriptor d;
    d.name = names(count)[i];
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
      report.case_finished(done.descriptor, done.outcome, done.exec_time, done.output, tally);
      tally.record(done);
    });
    benchmark::DoNotOptimize(report.run_finished(tally));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_RunLoop)
    ->ArgsProduct({{1000, 10000, 100000}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

void* nothing(void*) { return nullptr; }

// The floor: one thread with the same stack size created and joined per case.
void BM_BareThread(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    for (std::size_t i = 0; i < count; ++i) {
      pthread_attr_t attributes;
      ::pthread_attr_init(&attributes);
      ::pthread_attr_setstacksize(&attributes, kStack);
      pthread_t thread;
      ::pthread_create(&thread, &attributes, nothing, nullptr);
      ::pthread_attr_destroy(&attributes);
      ::pthread_join(thread, nullptr);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_BareThread)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace
