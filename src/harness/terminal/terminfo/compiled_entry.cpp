#include "harness/terminal/terminfo/compiled_entry.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "harness/terminal/terminfo/capability_names.hpp"

namespace suite::terminfo {
namespace {

constexpr std::int32_t kLegacyMagic = 0432;           // 16-bit numbers
constexpr std::int32_t kExtendedNumberMagic = 01036;  // 32-bit numbers

// Values below zero mark a capability as absent (-1) or cancelled (-2); any other
// negative value is illegal.
constexpr std::int32_t kCancelled = -2;

// A cursor over the file's bytes that never reads past their end.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  std::size_t remaining() const { return bytes_.size() - position_; }

  bool take(std::size_t count, std::string_view& out) {
    if (count > remaining()) return false;
    out = bytes_.substr(position_, count);
    position_ += count;
    return true;
  }

  // Little-endian signed integer of `width` bytes (2 or 4).
  bool read_integer(std::size_t width, std::int32_t& out) {
    std::string_view raw;
    if (!take(width, raw)) return false;
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
      value = (value << 8) | static_cast<unsigned char>(raw[i]);
    }
    if (width == 2) {
      out = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    } else {
      out = static_cast<std::int32_t>(value);
    }
    return true;
  }

  // Counts and sizes are 16-bit and never negative.
  bool read_count(std::size_t& out) {
    std::int32_t value = 0;
    if (!read_integer(2, value) || value < 0) return false;
    out = static_cast<std::size_t>(value);
    return true;
  }

  // Sections holding 16-bit values start on an even byte: a pad byte may come first.
  bool align() {
    std::string_view pad;
    return position_ % 2 == 0 || take(1, pad);
  }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
};

// Presence of a boolean: 1 is present, 0 absent, 0376 cancelled.
bool read_boolean(char byte, bool& present) {
  const auto value = static_cast<unsigned char>(byte);
  present = value == 1;
  return value <= 1 || value == 0376;
}

bool read_numbers(ByteReader& reader, std::size_t count, std::size_t width,
                  std::vector<std::int32_t>& out) {
  out.resize(count);
  for (auto& value : out) {
    if (!reader.read_integer(width, value) || value < kCancelled) return false;
  }
  return true;
}

bool read_offsets(ByteReader& reader, std::size_t count, std::vector<std::int32_t>& out) {
  return read_numbers(reader, count, 2, out);
}

// The NUL-terminated string at `offset` in `table`; false when it does not end inside.
bool string_at(std::string_view table, std::int32_t offset, std::string& out) {
  if (offset < 0 || static_cast<std::size_t>(offset) >= table.size()) return false;
  const auto start = static_cast<std::size_t>(offset);
  const auto end = table.find('\0', start);
  if (end == std::string_view::npos) return false;
  out.assign(table.substr(start, end - start));
  return true;
}

std::vector<std::string> split_names(std::string_view line) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (true) {
    const auto bar = line.find('|', start);
    names.emplace_back(line.substr(start, bar - start));
    if (bar == std::string_view::npos) return names;
    start = bar + 1;
  }
}

struct StandardCounts {
  std::size_t names_size = 0, booleans = 0, numbers = 0, strings = 0, table_size = 0;
};

bool read_standard_part(ByteReader& reader, std::size_t number_width,
                        TerminalDescription& description) {
  StandardCounts counts;
  if (!reader.read_count(counts.names_size) || !reader.read_count(counts.booleans) ||
      !reader.read_count(counts.numbers) || !reader.read_count(counts.strings) ||
      !reader.read_count(counts.table_size)) {
    return false;
  }

  std::string_view names;
  if (!reader.take(counts.names_size, names)) return false;
  const auto names_end = names.find('\0');
  if (names_end == std::string_view::npos) return false;
  description.names = split_names(names.substr(0, names_end));

  std::string_view booleans;
  if (!reader.take(counts.booleans, booleans) || !reader.align()) return false;
  const auto boolean_names = standard_boolean_names();
  for (std::size_t i = 0; i < booleans.size(); ++i) {
    bool present = false;
    if (!read_boolean(booleans[i], present)) return false;
    if (present && i < boolean_names.size()) description.booleans.emplace(boolean_names[i]);
  }

  std::vector<std::int32_t> numbers;
  if (!read_numbers(reader, counts.numbers, number_width, numbers)) return false;
  const auto number_names = standard_number_names();
  for (std::size_t i = 0; i < numbers.size() && i < number_names.size(); ++i) {
    if (numbers[i] >= 0) description.numbers.emplace(number_names[i], numbers[i]);
  }

  std::vector<std::int32_t> offsets;
  std::string_view table;
  if (!read_offsets(reader, counts.strings, offsets) || !reader.take(counts.table_size, table)) {
    return false;
  }
  const auto string_names = standard_string_names();
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    if (offsets[i] < 0) continue;
    std::string value;
    if (!string_at(table, offsets[i], value)) return false;
    if (i < string_names.size()) description.strings.emplace(string_names[i], std::move(value));
  }
  return true;
}

// The user-defined capabilities: their values first, then the names of all of them
// (booleans, numbers, strings), both kept in one string table. The names begin where
// the last value string ends.
bool read_extended_part(ByteReader& reader, std::size_t number_width,
                        TerminalDescription& description) {
  std::size_t boolean_count = 0, number_count = 0, string_count = 0, item_count = 0, table_size = 0;
  if (!reader.read_count(boolean_count) || !reader.read_count(number_count) ||
      !reader.read_count(string_count) || !reader.read_count(item_count) ||
      !reader.read_count(table_size)) {
    return false;
  }
  std::string_view booleans;
  std::vector<std::int32_t> numbers, value_offsets, name_offsets;
  std::string_view table;
  if (!reader.take(boolean_count, booleans) || !reader.align() ||
      !read_numbers(reader, number_count, number_width, numbers) ||
      !read_offsets(reader, string_count, value_offsets) ||
      !read_offsets(reader, boolean_count + number_count + string_count, name_offsets) ||
      !reader.take(table_size, table)) {
    return false;
  }

  std::vector<std::string> values(string_count);
  std::size_t names_start = 0;
  for (std::size_t i = 0; i < string_count; ++i) {
    if (value_offsets[i] < 0) continue;
    if (!string_at(table, value_offsets[i], values[i])) return false;
    names_start =
        std::max(names_start, static_cast<std::size_t>(value_offsets[i]) + values[i].size() + 1);
  }
  const auto name_table = table.substr(names_start);
  std::vector<std::string> names(name_offsets.size());
  for (std::size_t i = 0; i < name_offsets.size(); ++i) {
    if (!string_at(name_table, name_offsets[i], names[i])) return false;
  }

  // Standard capabilities keep their values should a user-defined one share a name.
  for (std::size_t i = 0; i < boolean_count; ++i) {
    bool present = false;
    if (!read_boolean(booleans[i], present)) return false;
    if (present) description.booleans.emplace(names[i]);
  }
  for (std::size_t i = 0; i < number_count; ++i) {
    if (numbers[i] >= 0) description.numbers.emplace(names[boolean_count + i], numbers[i]);
  }
  for (std::size_t i = 0; i < string_count; ++i) {
    if (value_offsets[i] >= 0) {
      description.strings.emplace(names[boolean_count + number_count + i], std::move(values[i]));
    }
  }
  return true;
}

}  // namespace

std::optional<TerminalDescription> parse_compiled_entry(std::string_view bytes) {
  ByteReader reader(bytes);
  std::int32_t magic = 0;
  if (!reader.read_integer(2, magic)) return std::nullopt;
  std::size_t number_width = 0;
  if (magic == kLegacyMagic) {
    number_width = 2;
  } else if (magic == kExtendedNumberMagic) {
    number_width = 4;
  } else {
    return std::nullopt;
  }

  TerminalDescription description;
  if (!read_standard_part(reader, number_width, description)) return std::nullopt;
  // An entry without user-defined capabilities ends with its string table (or the pad
  // byte before where their section would start). Bytes after that section are ignored.
  if (reader.remaining() != 0 && reader.align() && reader.remaining() != 0 &&
      !read_extended_part(reader, number_width, description)) {
    return std::nullopt;
  }
  return description;
}

std::optional<TerminalDescription> read_compiled_entry(const std::filesystem::path& file) {
  // Anything but a regular file (a FIFO, a device) could block or never end.
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return std::nullopt;
  std::string bytes(kMaxCompiledEntrySize + 1, '\0');
  stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (stream.bad()) return std::nullopt;
  const auto size = static_cast<std::size_t>(stream.gcount());
  if (size > kMaxCompiledEntrySize) return std::nullopt;
  bytes.resize(size);
  return parse_compiled_entry(bytes);
}

}  // namespace suite::terminfo
