/*
 * Writes a "name: test" line per discovered case and, unless the form is terse, a closing line
 * such as "3 tests, 1 benchmark".
 */
#include "harness/reports/listing.hpp"

namespace suite {
namespace {

std::string counted(std::size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

void ConsoleListing::case_discovered(const CaseDescriptor& descriptor) {
  terminal_.write(std::string(descriptor.name) + ": test\n");
  terminal_.flush();
}

void ConsoleListing::discovery_finished(const DiscoveryTally& tally) {
  if (form_ == ListingForm::terse) return;
  // The blank line sets the counts off from the cases above, so an empty listing goes without it.
  if (tally.tests + tally.benchmarks > 0) terminal_.write("\n");
  terminal_.write(counted(tally.tests, "test") + ", " + counted(tally.benchmarks, "benchmark") +
                  "\n");
  terminal_.flush();
}

}  // namespace suite
