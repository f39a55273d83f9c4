// How long a waiting poller takes to end after a normal send has ended: the median,
// fastest and slowest of a number of rounds (50 unless given), in milliseconds.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "zarn_run.hpp"

int main(int argc, char** argv) {
  using namespace std::chrono;
  using namespace zarn_test;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 50;
  TempHome home;
  Zarn(home, {"setup", "timed"}).run();
  std::vector<double> latencies;
  for (int round = 0; round < rounds; ++round) {
    platform::Child poller = Zarn(home, {"poll", "timed", "--once"}).start();
    std::this_thread::sleep_for(milliseconds(100));  // lets the poller reach its wait
    Zarn(home, {"send", "timed", "clock"}).input("tick\n").run();
    const auto sent = steady_clock::now();
    std::error_code error;
    poller.wait(error);
    latencies.push_back(duration<double, std::milli>(steady_clock::now() - sent).count());
    finish(poller);
  }
  std::sort(latencies.begin(), latencies.end());
  std::printf("wake latency over %d rounds: median %.2f ms, fastest %.2f ms, slowest %.2f ms\n",
              rounds, latencies[latencies.size() / 2], latencies.front(), latencies.back());
  return 0;
}
