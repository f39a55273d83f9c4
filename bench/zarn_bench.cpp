// The reference zarn: how soon a waiting poller ends after a normal send, and how many
// deliveries per second one perch takes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <optional>

#include "driver/background_run.hpp"
#include "driver/sandbox_home.hpp"
#include "driver/tool_command.hpp"
#include "driver/tool_path.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// A fresh home with the host's settings naming the tool, as the scenarios make it; nothing
// when a step fails, and the benchmark is skipped with `state`'s error.
std::optional<driver::SandboxHome> bench_home(benchmark::State& state) {
  driver::Checked<driver::SandboxHome> home = driver::new_home();
  if (!home) {
    state.SkipWithError("could not make a sandbox home");
    return std::nullopt;
  }
  std::optional<driver::SandboxHome> made(std::move(home).value());
  const std::filesystem::path host = made->path() / ".claude";
  if (!driver::make_directory_tree(host) ||
      !driver::write_file(host / "settings.json", driver::settings_text(driver::kZarnExePath)) ||
      !driver::write_file(host / "LIVE_AGENT_IDS.json", R"({"ids":[],"last_used":""})")) {
    state.SkipWithError("could not write the host's files into the sandbox home");
    return std::nullopt;
  }
  return made;
}

// From the end of a normal send to the poller's exit. The poller gets a head start, and
// then the time its perch takes, so that it is waiting when the send comes.
void BM_WakeLatency(benchmark::State& state) {
  std::vector<double> samples;
  for (auto _ : state) {
    const std::optional<driver::SandboxHome> home = bench_home(state);
    if (!home) return;
    auto started =
        driver::start_background_tool(home->path(), {"poll", "bench", "--setup", "--once"});
    if (!started) {
      state.SkipWithError("poller did not start");
      return;
    }
    driver::sleep_ms(300);
    driver::wait_for_file(home->path() / ".qmr/zarnery/bench/ready", driver::kPerchReadyLimit);
    (void)driver::tool_command(home->path())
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
  const std::optional<driver::SandboxHome> home = bench_home(state);
  if (!home) return;
  (void)driver::tool_command(home->path()).arg("setup").arg("bench").run();
  for (auto _ : state) {
    benchmark::DoNotOptimize(driver::tool_command(home->path())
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
