// The place of an address from the program's own file: the function from its symbol table,
// the file and line from the line tables the build writes; a file that is no program, or a
// damaged one, finds nothing and ends nothing.
#include "platform/posix/line_tables.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "posix_test_support.hpp"

namespace {

// Its first instruction stands on the line of its name (its prologue, unoptimised) or of
// its one statement.
constexpr std::uint64_t kPlaceMarkerLine = __LINE__ + 1;
[[gnu::noinline]] int place_marker(int x) {
  return x * 3 + 1;
}

struct Located {
  std::string object;
  std::uint64_t linked = 0;
};

Located locate(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  const platform::posix::ElfObject object(info.dli_fname);
  return {info.dli_fname, reinterpret_cast<std::uintptr_t>(address) -
                              reinterpret_cast<std::uintptr_t>(info.dli_fbase) +
                              object.lowest_load_address()};
}

TEST(LineTables, NameTheFunctionFileAndLineOfAnAddress) {
  ASSERT_EQ(place_marker(1), 4);
  const Located at = locate(reinterpret_cast<const void*>(&place_marker));
  ASSERT_FALSE(at.object.empty());
  const platform::posix::SourcePlace place =
      platform::posix::ElfObject(at.object).place_of(at.linked);
  EXPECT_NE(place.function.find("place_marker"), std::string::npos) << place.function;
  EXPECT_TRUE(place.file.ends_with("selftest/unit/line_tables_test.cpp")) << place.file;
  EXPECT_TRUE(place.line == kPlaceMarkerLine || place.line == kPlaceMarkerLine + 1) << place.line;
}

TEST(LineTables, FindNothingInWhatIsNoProgram) {
  const std::filesystem::path scratch = posix_test::private_directory("line-tables-");
  const Located at = locate(reinterpret_cast<const void*>(&place_marker));
  ASSERT_FALSE(at.object.empty());
  const std::string bytes = posix_test::file_bytes(at.object);
  // No file, a text, and the program cut at every eighth of its length.
  std::vector<std::filesystem::path> files = {scratch / "none"};
  std::ofstream(scratch / "text") << "not a program at all\n";
  files.push_back(scratch / "text");
  for (int eighth = 1; eighth < 8; ++eighth) {
    const std::filesystem::path cut = scratch / ("cut-" + std::to_string(eighth));
    std::ofstream(cut, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size() * eighth / 8));
    files.push_back(cut);
  }
  for (const std::filesystem::path& file : files) {
    const platform::posix::SourcePlace place = platform::posix::ElfObject(file).place_of(at.linked);
    if (file.filename() == "none" || file.filename() == "text") {
      EXPECT_TRUE(place.function.empty() && place.file.empty()) << file;
    }
    // A cut program may still name what its first part holds; it must only not fail.
    EXPECT_TRUE(place.file.empty() || place.line > 0) << file;
  }
  platform::remove_tree(scratch);
}

}  // namespace
