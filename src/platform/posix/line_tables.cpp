/*
 * Maps an address as linked to a function, file and line by parsing an ELF image held in memory.
 * The constructor loads the bytes and collects the sections, on which the lookups depend.
 * place_of() then asks function_at(), which scans symbol tables, and line_at(), which walks the
 * units of .debug_line and has find_in_unit() run each line program until two neighbouring rows
 * enclose the address. The two lookups are independent, so a place may have a function without a
 * line, or the reverse. DWARF values are read through Reader, whose failed state ends the loops
 * built on it.
 */
#include "platform/posix/line_tables.hpp"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace platform::posix {
namespace {

// Reads little-endian values from [pos, end) of the bytes; a read past the end reads zeros
// and leaves the reader not ok, so a damaged file ends its parse instead of the process.
class Reader {
 public:
  // An end beyond the bytes makes the reader not ok from the start, so its reads give zeros.
  Reader(const std::string& bytes, std::uint64_t pos, std::uint64_t end)
      : bytes_(bytes), pos_(pos), end_(end <= bytes.size() ? end : 0), ok_(end <= bytes.size()) {}

  // Standing exactly at the end is still ok; only a read from there fails. Loops that consume a
  // whole range therefore test the position too.
  bool ok() const { return ok_ && pos_ <= end_; }
  bool at_end() const { return pos_ >= end_; }
  std::uint64_t pos() const { return pos_; }
  void seek(std::uint64_t pos) {
    if (pos > end_) ok_ = false;
    pos_ = pos;
  }
  void skip(std::uint64_t count) { seek(pos_ + count); }

  std::uint64_t fixed(unsigned size) {
    // ok() has shown that pos_ is not past end_, so the subtraction cannot wrap.
    if (!ok() || end_ - pos_ < size) {
      ok_ = false;
      return 0;
    }
    std::uint64_t value = 0;
    // The first byte is the lowest: 0x34 0x12 gives 0x1234.
    for (unsigned i = 0; i < size; ++i)
      value |= std::uint64_t{static_cast<unsigned char>(bytes_[pos_ + i])} << (8 * i);
    pos_ += size;
    return value;
  }
  // Seven bits a byte, lowest group first, the high bit saying that more follow: 0x90 0x01 gives
  // 0x10 + (1 << 7) = 144.
  std::uint64_t uleb() {
    std::uint64_t value = 0;
    for (unsigned shift = 0; ok(); shift += 7) {
      const std::uint64_t byte = fixed(1);
      // Shifting by 64 or more is undefined, so groups that far up are dropped, though their bytes
      // are still consumed.
      if (shift < 64) value |= (byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) break;
    }
    return value;
  }
  std::int64_t sleb() {
    std::int64_t value = 0;
    unsigned shift = 0;
    std::uint64_t byte = 0;
    do {
      byte = fixed(1);
      if (shift < 64) value |= static_cast<std::int64_t>((byte & 0x7f) << shift);
      shift += 7;
    } while (ok() && (byte & 0x80) != 0);
    // Bit 0x40 of the last byte is the sign, spread over the bits above those read: 0x7e gives 126
    // | -128 = -2.
    if (shift < 64 && (byte & 0x40) != 0) value |= -(std::int64_t{1} << shift);
    return value;
  }
  // Reads up to a zero byte and consumes it. At the end of the range fixed() supplies the zero, so
  // the text so far is returned and the reader is not ok.
  std::string text() {
    std::string value;
    while (ok()) {
      const char c = static_cast<char>(fixed(1));
      if (c == '\0') break;
      value += c;
    }
    return value;
  }

 private:
  // Held by reference: the string must outlive the reader and keep its contents.
  const std::string& bytes_;
  std::uint64_t pos_;
  std::uint64_t end_;
  bool ok_;
};

// The string at `offset` of a string section.
std::string string_at(const std::string& bytes, std::uint64_t section_offset,
                      std::uint64_t section_size, std::uint64_t offset) {
  // This also answers for a missing section, whose size is zero.
  if (offset >= section_size) return {};
  Reader reader(bytes, section_offset + offset, section_offset + section_size);
  return reader.text();
}

// DW_FORM values of the entries of a version 5 line table header.
constexpr std::uint64_t kFormBlock = 0x09, kFormData1 = 0x0b, kFormData2 = 0x05, kFormData4 = 0x06,
                        kFormData8 = 0x07, kFormData16 = 0x1e, kFormLineStrp = 0x1f,
                        kFormString = 0x08, kFormStrp = 0x0e, kFormUdata = 0x0f;
// DW_LNCT content types.
constexpr std::uint64_t kContentPath = 1, kContentDirectoryIndex = 2;

struct FileEntry {
  std::string name;
  std::uint64_t directory = 0;
};

// A section the object lacks keeps size zero, and names that refer to it come out empty.
struct StringSections {
  std::uint64_t str_offset = 0, str_size = 0;            // .debug_str
  std::uint64_t line_str_offset = 0, line_str_size = 0;  // .debug_line_str
};

// One entry of a version 5 header: the path and the directory index it names.
FileEntry read_entry(Reader& reader,
                     const std::vector<std::pair<std::uint64_t, std::uint64_t>>& format,
                     bool offsets_of_64_bits, const std::string& bytes,
                     const StringSections& strings) {
  FileEntry entry;
  // The format fixes the order of the values. One that is not kept must still be consumed, because
  // the next starts where it ends.
  for (const auto& [content, form] : format) {
    std::uint64_t number = 0;
    std::string text;
    switch (form) {
      case kFormString:
        text = reader.text();
        break;
      case kFormLineStrp:
        // String offsets take 8 bytes in a 64-bit unit and 4 in a 32-bit one.
        text = string_at(bytes, strings.line_str_offset, strings.line_str_size,
                         reader.fixed(offsets_of_64_bits ? 8 : 4));
        break;
      case kFormStrp:
        text = string_at(bytes, strings.str_offset, strings.str_size,
                         reader.fixed(offsets_of_64_bits ? 8 : 4));
        break;
      case kFormUdata:
        number = reader.uleb();
        break;
      case kFormData1:
        number = reader.fixed(1);
        break;
      case kFormData2:
        number = reader.fixed(2);
        break;
      case kFormData4:
        number = reader.fixed(4);
        break;
      case kFormData8:
        number = reader.fixed(8);
        break;
      case kFormData16:
        reader.skip(16);
        break;
      case kFormBlock:
        reader.skip(reader.uleb());
        break;
      default:  // a form this reader does not know: the rest cannot be read
        // Seeking past the end leaves the reader not ok, so find_in_unit() gives up this unit.
        reader.seek(std::numeric_limits<std::uint64_t>::max());
        return entry;
    }
    if (content == kContentPath) entry.name = text;
    if (content == kContentDirectoryIndex) entry.directory = number;
  }
  return entry;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> read_entry_format(Reader& reader) {
  // The count is a single byte, so even a damaged header asks for at most 255 pairs.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> format(reader.fixed(1));
  for (auto& [content, form] : format) {
    content = reader.uleb();
    form = reader.uleb();
  }
  return format;
}

// A row of the line table as the line program makes it.
struct Row {
  std::uint64_t address = 0;
  std::uint64_t file = 1;
  std::int64_t line = 1;
};

// The line program of one unit, read from after its length to `unit_end`: the file and
// line of `address` when the unit covers it.
bool find_in_unit(Reader& reader, std::uint64_t unit_end, bool offsets_of_64_bits,
                  std::uint64_t address, const std::string& bytes, const StringSections& strings,
                  SourcePlace& place) {
  const std::uint64_t version = reader.fixed(2);
  // Refusing a unit does not end the search: line_at() goes on with the next one.
  if (version < 2 || version > 5) return false;
  if (version >= 5) reader.skip(2);  // address size, segment selector size
  const std::uint64_t header_length = reader.fixed(offsets_of_64_bits ? 8 : 4);
  // The header length counts from just after its own field, so the program can be found without
  // understanding all of the header.
  const std::uint64_t program_start = reader.pos() + header_length;
  const std::uint64_t min_instruction_length = reader.fixed(1);
  if (version >= 4) reader.skip(1);  // maximum operations per instruction
  reader.skip(1);                    // default is_stmt
  // A signed byte: 0xfb means -5, which lets a special opcode step back.
  const auto line_base = static_cast<std::int8_t>(reader.fixed(1));
  const std::uint64_t line_range = reader.fixed(1);
  const std::uint64_t opcode_base = reader.fixed(1);
  // line_range is a divisor below.
  if (!reader.ok() || line_range == 0 || opcode_base == 0) return false;
  // Indexed by opcode; slot 0 stays unused because opcode 0 introduces extended opcodes.
  std::vector<std::uint64_t> operand_counts(opcode_base);
  for (std::uint64_t i = 1; i < opcode_base; ++i)
    operand_counts[i] = reader.fixed(1);

  std::vector<std::string> directories;
  std::vector<FileEntry> files;
  // Version 5 lists entry 0 itself, while older tables count from 1. The placeholders pushed for
  // those let the same index work for both.
  if (version >= 5) {
    const auto directory_format = read_entry_format(reader);
    for (std::uint64_t n = reader.uleb(); n > 0 && reader.ok(); --n)
      directories.push_back(
          read_entry(reader, directory_format, offsets_of_64_bits, bytes, strings).name);
    const auto file_format = read_entry_format(reader);
    for (std::uint64_t n = reader.uleb(); n > 0 && reader.ok(); --n)
      files.push_back(read_entry(reader, file_format, offsets_of_64_bits, bytes, strings));
  } else {
    // Directory 0 is the unit's own, which this table does not name; file 0 is none.
    directories.emplace_back();
    // An empty name ends the list.
    for (std::string name = reader.text(); reader.ok() && !name.empty(); name = reader.text())
      directories.push_back(name);
    files.emplace_back();
    for (std::string name = reader.text(); reader.ok() && !name.empty(); name = reader.text()) {
      const std::uint64_t directory = reader.uleb();
      reader.uleb();  // modification time
      reader.uleb();  // length
      files.push_back({name, directory});
    }
  }
  if (!reader.ok()) return false;
  reader.seek(program_start);

  Row row;
  std::optional<Row> previous;  // the last row of the sequence under way
  const auto found = [&](const Row& next) {
    if (!previous || previous->address > address || address >= next.address) return false;
    // The file number comes from the program and may name no entry.
    if (previous->file >= files.size()) return false;
    const FileEntry& file = files[previous->file];
    const std::string directory =
        file.directory < directories.size() ? directories[file.directory] : std::string();
    // An absolute name stands alone, as does one whose directory is unknown or empty.
    place.file =
        directory.empty() || file.name.starts_with('/') ? file.name : directory + "/" + file.name;
    place.line = static_cast<std::uint64_t>(previous->line);
    return true;
  };
  // A new row: it closes the range of the one before.
  const auto emit = [&](bool ends_sequence) {
    // Tested before `previous` is replaced, since the match needs both ends of the range.
    if (found(row)) return true;
    previous = row;
    // The closing row only ends the last range. Dropping it keeps the gap before the next sequence
    // from being matched.
    if (ends_sequence) {
      previous.reset();
      row = Row{};
    }
    return false;
  };
  while (reader.ok() && reader.pos() < unit_end) {
    const std::uint64_t opcode = reader.fixed(1);
    // A special opcode moves address and line together and makes a row. With base 13, line base
    // -5, line range 14 and instruction length 1, opcode 75 gives 62: the address grows by 62 / 14
    // = 4 and the line by -5 + 62 % 14 = 1.
    if (opcode >= opcode_base) {
      const std::uint64_t adjusted = opcode - opcode_base;
      row.address += adjusted / line_range * min_instruction_length;
      row.line += line_base + static_cast<std::int64_t>(adjusted % line_range);
      if (emit(false)) return true;
      continue;
    }
    switch (opcode) {
      case 0: {  // an extended opcode
        const std::uint64_t length = reader.uleb();
        // Taken before the opcode byte is read, since the length includes it. Seeking there
        // afterwards passes over unknown extended opcodes and unread operands.
        const std::uint64_t next = reader.pos() + length;
        const std::uint64_t extended = length > 0 ? reader.fixed(1) : 0;
        if (extended == 1) {  // the end of a sequence
          if (emit(true)) return true;
        } else if (extended == 2) {  // the address of the rows that follow
          row.address = reader.fixed(8);
        }
        reader.seek(next);
        break;
      }
      case 1:  // copy
        if (emit(false)) return true;
        break;
      case 2:
        row.address += reader.uleb() * min_instruction_length;
        break;
      case 3:
        row.line += reader.sleb();
        break;
      case 4:
        row.file = reader.uleb();
        break;
      case 8:  // the address advance of special opcode 255
        // Only the address moves and no row is made: with base 13 and line range 14, by 242 / 14 =
        // 17 instruction lengths.
        row.address += (255 - opcode_base) / line_range * min_instruction_length;
        break;
      case 9:
        // This operand is a plain two-byte number, not scaled by the instruction length.
        row.address += reader.fixed(2);
        break;
      default:  // the other standard opcodes change nothing this reader keeps
        // The header says how many operands each opcode has, so even an unfamiliar one can be
        // stepped over.
        for (std::uint64_t i = 0; i < operand_counts[opcode]; ++i)
          reader.uleb();
        break;
    }
  }
  return false;
}

}  // namespace

ElfObject::ElfObject(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // Read into the heap: a failure report is written on a case's stack, which may be small.
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    bytes_.resize(static_cast<std::size_t>(info.st_size));
    std::size_t have = 0;
    while (have < bytes_.size()) {
      const ::ssize_t got = ::read(fd, bytes_.data() + have, bytes_.size() - have);
      // A read interrupted by a signal is tried again; an error or an early end keeps what has
      // arrived.
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      have += static_cast<std::size_t>(got);
    }
    bytes_.resize(have);
  }
  ::close(fd);
  if (bytes_.size() < sizeof(Elf64_Ehdr)) return;
  Elf64_Ehdr header;
  // Copied out because an offset in the buffer need not be aligned for the struct.
  std::memcpy(&header, bytes_.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB)
    return;
  bool first_load = true;
  for (std::uint64_t i = 0; i < header.e_phnum; ++i) {
    const std::uint64_t at = header.e_phoff + i * sizeof(Elf64_Phdr);
    if (at + sizeof(Elf64_Phdr) > bytes_.size()) break;
    Elf64_Phdr segment;
    std::memcpy(&segment, bytes_.data() + at, sizeof segment);
    if (segment.p_type != PT_LOAD) continue;
    // Segments are mapped by whole pages, so the start is rounded down to 4096 bytes: 0x401a30
    // becomes 0x401000.
    const std::uint64_t start = segment.p_vaddr & ~std::uint64_t{0xfff};
    if (first_load || start < lowest_load_address_) lowest_load_address_ = start;
    first_load = false;
  }
  for (std::uint64_t i = 0; i < header.e_shnum; ++i) {
    const std::uint64_t at = header.e_shoff + i * sizeof(Elf64_Shdr);
    if (at + sizeof(Elf64_Shdr) > bytes_.size()) break;
    Elf64_Shdr section;
    std::memcpy(&section, bytes_.data() + at, sizeof section);
    sections_.push_back({section.sh_offset, section.sh_size, section.sh_link, section.sh_type});
    // Holds the name's offset as decimal text until the name table can be read. Without a usable
    // table the digits stay, and section_named() finds no debug section.
    section_names_.push_back(std::to_string(section.sh_name));
  }
  // Names come from the section-name table, once every section is known.
  if (header.e_shstrndx < sections_.size()) {
    const Section& names = sections_[header.e_shstrndx];
    for (std::string& name : section_names_)
      name = string_at(bytes_, names.offset, names.size, std::stoull(name));
  }
}

std::optional<ElfObject::Section> ElfObject::section_named(const std::string& name) const {
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    // A NOBITS section has a size but no bytes in the file, so its offset must not be read.
    if (section_names_[i] == name && sections_[i].type != SHT_NOBITS) return sections_[i];
  }
  return std::nullopt;
}

std::string ElfObject::function_at(std::uint64_t address) const {
  for (const Section& table : sections_) {
    // A symbol table's link is the index of the section that holds its names.
    if (table.type != SHT_SYMTAB || table.link >= sections_.size()) continue;
    const Section& names = sections_[table.link];
    for (std::uint64_t at = table.offset; at + sizeof(Elf64_Sym) <= table.offset + table.size &&
                                          at + sizeof(Elf64_Sym) <= bytes_.size();
         at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, bytes_.data() + at, sizeof symbol);
      if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC) continue;
      // The end is exclusive, so a symbol of size zero matches no address.
      if (address >= symbol.st_value && address < symbol.st_value + symbol.st_size)
        return string_at(bytes_, names.offset, names.size, symbol.st_name);
    }
  }
  return {};
}

bool ElfObject::line_at(std::uint64_t address, SourcePlace& place) const {
  const std::optional<Section> lines = section_named(".debug_line");
  if (!lines) return false;
  StringSections strings;
  if (const std::optional<Section> str = section_named(".debug_str")) {
    strings.str_offset = str->offset;
    strings.str_size = str->size;
  }
  if (const std::optional<Section> line_str = section_named(".debug_line_str")) {
    strings.line_str_offset = line_str->offset;
    strings.line_str_size = line_str->size;
  }
  Reader reader(bytes_, lines->offset, lines->offset + lines->size);
  while (reader.ok() && !reader.at_end()) {
    std::uint64_t length = reader.fixed(4);
    // This value is an escape: the real length follows in 8 bytes, and the unit's offsets are 8
    // bytes wide too.
    const bool offsets_of_64_bits = length == 0xffffffff;
    if (offsets_of_64_bits) length = reader.fixed(8);
    // The length does not count its own field, so the end is measured from after it.
    const std::uint64_t unit_end = reader.pos() + length;
    if (!reader.ok() || unit_end > lines->offset + lines->size) return false;
    // A reader of its own keeps a damaged unit from stopping the walk; the outer one moves on by
    // the unit's length alone.
    Reader unit(bytes_, reader.pos(), unit_end);
    if (find_in_unit(unit, unit_end, offsets_of_64_bits, address, bytes_, strings, place))
      return true;
    reader.seek(unit_end);
  }
  return false;
}

SourcePlace ElfObject::place_of(std::uint64_t address) const {
  SourcePlace place;
  place.function = function_at(address);
  (void)line_at(address, place);
  return place;
}

}  // namespace platform::posix
