// The reference zarn: how soon a waiting poller ends after a normal send, and how many
// deliveries per second one perch takes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "driver/background_run.hpp"
#include "driver/sandbox_home.hpp"
#include "driver/tool_command.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// From the end of a normal send to the poller's exit. The poller gets a head start so
// that it is waiting when the send comes.
void BM_WakeLatency(benchmark::State& state) {
  std::vector<double> samples;
  for (auto _ : state) {
    const driver::SandboxHome home = driver::make_sandbox_home();
    auto started =
        driver::start_background_tool(home.path(), {"poll", "bench", "--setup", "--once"});
    if (!started) {
      state.SkipWithError("poller did not start");
      return;
    }
    driver::sleep_ms(300);
    (void)driver::tool_command(home.path())
        .arg("send")
        .arg("bench")
        .arg("sender")
        .stdin_bytes("wake\n")
        .run();
    const auto sent = Clock::now();
    (void)started.value().wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
    state.SetIterationTime(seconds);
    samples.push_back(seconds);
  }
  std::sort(samples.begin(), samples.end());
  state.counters["median_ms"] = samples.empty() ? 0.0 : samples[samples.size() / 2] * 1000.0;
}
BENCHMARK(BM_WakeLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_Deliveries(benchmark::State& state) {
  const driver::SandboxHome home = driver::make_sandbox_home();
  (void)driver::tool_command(home.path()).arg("setup").arg("bench").run();
  for (auto _ : state) {
    benchmark::DoNotOptimize(driver::tool_command(home.path())
                                 .arg("deliver")
                                 .arg("bench")
                                 .arg("sender")
                                 .stdin_bytes("m\n")
                                 .run());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Deliveries)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
