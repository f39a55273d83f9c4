// GoogleTest running a given number of trivial tests in one process: the peer figure for
// the runner's cost per case. The count comes from GTEST_PEER_CASES (default 1000).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class Trivial : public testing::TestWithParam<int> {};
TEST_P(Trivial, Passes) { SUCCEED(); }

int case_count() {
  const char* value = std::getenv("GTEST_PEER_CASES");
  return value ? std::atoi(value) : 1000;
}

INSTANTIATE_TEST_SUITE_P(Many, Trivial, testing::Range(0, case_count()));

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
