// A temporary-files directory in which no sandbox home can be made fails every case with
// an error that names no path: the run says which directory it is, once, before the first
// case.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/error_text.hpp"
#include "scratch_directory.hpp"
#include "suite_process.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

struct UnusablePlace {
  const char* name;
  const char* below_scratch;  // TMPDIR, under a scratch directory
  bool made_as_file;          // a file stands there; else nothing does
  std::errc reason;
};

class UnusableTemporaryDirectory : public testing::TestWithParam<UnusablePlace> {};

TEST_P(UnusableTemporaryDirectory, IsNamedOnceBeforeTheFirstCase) {
  const ScratchDirectory scratch("unusable-tmp-");
  const fs::path tmpdir = scratch.path() / GetParam().below_scratch;
  if (GetParam().made_as_file) std::ofstream(tmpdir) << "not a directory";
  const SuiteRun run = run_suite_executable(
      kSuiteWithDouble,
      {.faults = "", .tmpdir = tmpdir.string(), .arguments = {"--exact", "native_setup"}});
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.err, "warning: no sandbox home can be made in " + tmpdir.string() + ": " +
                         platform::describe_error(std::make_error_code(GetParam().reason)) + "\n");
  EXPECT_NE(run.out.find("an operation that had to succeed returned an error"), std::string::npos)
      << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Places, UnusableTemporaryDirectory,
    testing::Values(UnusablePlace{"missing", "no-such-dir/tmp", false,
                                  std::errc::no_such_file_or_directory},
                    UnusablePlace{"a_file", "plain-file", true, std::errc::not_a_directory}),
    [](const testing::TestParamInfo<UnusablePlace>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace e2e
