// Where an address of a program stands in its source: the function from the symbol table
// of its ELF file, and the file and line from the line tables the build writes
// (.debug_line, DWARF versions 2 to 5). Read from the file itself, with nothing beyond the
// system's headers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::posix {

struct SourcePlace {
  std::string function;  // as the symbol table names it, mangled; empty when unknown
  std::string file;      // empty when the object has no line table for the address
  std::uint64_t line = 0;
};

// One ELF object read into memory. A file that cannot be read, or is no 64-bit
// little-endian ELF file, gives an object that finds nothing.
class ElfObject {
 public:
  explicit ElfObject(const std::string& path);

  // The lowest address of its loadable segments as linked: the run-time address of a
  // place, less the object's load base, plus this, is its address as linked.
  std::uint64_t lowest_load_address() const { return lowest_load_address_; }

  // The place of `address` (as linked); nothing of what is not found.
  SourcePlace place_of(std::uint64_t address) const;

 private:
  struct Section {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
    std::uint32_t type = 0;
  };
  std::optional<Section> section_named(const std::string& name) const;
  std::string function_at(std::uint64_t address) const;
  bool line_at(std::uint64_t address, SourcePlace& place) const;

  std::string bytes_;
  std::vector<Section> sections_;
  std::vector<std::string> section_names_;
  std::uint64_t lowest_load_address_ = 0;
};

}  // namespace platform::posix
