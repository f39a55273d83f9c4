/*
 * Checks the reader of compiled terminfo entries against bytes assembled here and against what the
 * system's own compiler writes. An EntryLayout holds the sections of an entry as plain containers
 * and bytes() turns them into the file format, so a test can change a section and get matching
 * counts, or patch the finished bytes and get counts that lie. The damaged, shortened and randomly
 * altered entries must be refused or yield only strings that the bytes contain. The last tests
 * need tic or an installed database and are skipped without them.
 */
#include "harness/terminal/terminfo/compiled_entry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "harness/terminal/terminfo/capability_names.hpp"
#include "terminfo_tools.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using suite::terminfo::kMaxCompiledEntrySize;
using suite::terminfo::parse_compiled_entry;
using suite::terminfo::read_compiled_entry;

// Both are octal and stored low byte first: 0432 is 0x011A, so the file starts with 1A 01, and
// 01036 is 0x021E, so it starts with 1E 02. The second format widens the numbers from two bytes to
// four.
constexpr std::int32_t kLegacyMagic = 0432;
constexpr std::int32_t kExtendedNumberMagic = 01036;

// Gives names.size() for a name that is not in the table. The sample builders use the result as a
// position, so they may only ask for names the tables have.
std::size_t index_of(std::span<const std::string_view> names, std::string_view name) {
  return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

// Writes the low `width` bytes, lowest first, and drops the rest without a check. At width 2, -1
// becomes FF FF and 80 becomes 50 00. The unsigned cast keeps the shift of a negative value from
// filling in sign bits.
void put_integer(std::string& out, std::int32_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    out += static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
  }
}

// Evenness is measured from the start of `out`, so `out` must hold the entry from its first byte.
void pad_to_even(std::string& out) {
  if (out.size() % 2 != 0) out += '\0';
}

// A string table with its offsets: -1 (absent) and -2 (cancelled) stay as they are.
struct StringTable {
  std::vector<std::int32_t> offsets;
  std::string table;

  void add(std::string_view value) {
    // Taken before the append, so the offset points at the first byte of the value. Adding "ab"
    // and then "c" gives offsets 0 and 3, as the NUL counts too.
    offsets.push_back(static_cast<std::int32_t>(table.size()));
    table.append(value);
    table += '\0';
  }
  // A missing capability takes a place among the offsets but no bytes in the table, so later
  // capabilities keep their positions.
  void add_missing(std::int32_t marker) { offsets.push_back(marker); }
};

// User-defined capabilities have no fixed position, so each one brings its name. The two string
// tables are kept apart because each has offsets that start from 0.
struct ExtendedPart {
  std::string booleans;
  std::vector<std::int32_t> numbers;
  StringTable values;
  StringTable names;  // booleans', numbers' then strings' names
};

// The bytes of a compiled entry, laid out as the compiler lays them out.
struct EntryLayout {
  std::int32_t magic = kLegacyMagic;
  std::string names = "t|test terminal";
  std::string booleans;
  std::vector<std::int32_t> numbers;
  StringTable strings;
  std::optional<ExtendedPart> extended;

  // Applies to the numbers of both parts. Counts and string offsets stay two bytes wide in either
  // format.
  std::size_t number_width() const { return magic == kExtendedNumberMagic ? 4 : 2; }

  // Where the standard part ends: without the extended part, the whole entry.
  std::size_t standard_size() const {
    // Must follow the same steps as bytes(): 12 bytes for six two-byte header fields, the names
    // with their NUL, the booleans, and a pad byte if the sum is odd, so 33 becomes 34. The tests
    // on truncation and the extended header rely on this figure.
    auto size = 12 + names.size() + 1 + booleans.size();
    size += size % 2;
    return size + numbers.size() * number_width() + strings.offsets.size() * 2 +
           strings.table.size();
  }

  // Nothing is validated here: whatever the containers hold is written out, which is what lets the
  // corrupt cases put bad values into an otherwise consistent entry.
  std::string bytes() const {
    std::string out;
    put_integer(out, magic, 2);
    // The size of the names section includes its NUL, so the default 15 characters are counted as
    // 16.
    for (const auto count : {names.size() + 1, booleans.size(), numbers.size(),
                             strings.offsets.size(), strings.table.size()}) {
      put_integer(out, static_cast<std::int32_t>(count), 2);
    }
    out += names;
    out += '\0';
    out += booleans;
    // The numbers start at an even offset, whatever the count of booleans.
    pad_to_even(out);
    for (const auto number : numbers)
      put_integer(out, number, number_width());
    for (const auto offset : strings.offsets)
      put_integer(out, offset, 2);
    out += strings.table;
    if (!extended) return out;

    // The pad belongs to the extended part: an entry without one ends right after its string
    // table, even at an odd length.
    pad_to_even(out);
    const auto& part = *extended;
    // An absent or cancelled value has no string in the table, so it must not be counted as one.
    // In the sample, two present values and six names make 8.
    const auto present_values =
        std::count_if(part.values.offsets.begin(), part.values.offsets.end(),
                      [](std::int32_t offset) { return offset >= 0; });
    for (const auto count : {part.booleans.size(), part.numbers.size(), part.values.offsets.size(),
                             static_cast<std::size_t>(present_values) + part.names.offsets.size(),
                             part.values.table.size() + part.names.table.size()}) {
      put_integer(out, static_cast<std::int32_t>(count), 2);
    }
    out += part.booleans;
    pad_to_even(out);
    for (const auto number : part.numbers)
      put_integer(out, number, number_width());
    for (const auto offset : part.values.offsets)
      put_integer(out, offset, 2);
    // These count from the start of the names' own table, not from the start of the values before
    // it, so a reader has to find where the last value ends.
    for (const auto offset : part.names.offsets)
      put_integer(out, offset, 2);
    out += part.values.table;
    out += part.names.table;
    return out;
  }
};

// An entry with a little of everything: am, cols#80, colors#8, setaf, sgr0, a cancelled
// and an absent capability.
EntryLayout sample_entry() {
  EntryLayout entry;
  const auto booleans = suite::terminfo::standard_boolean_names();
  // The arrays may stop before the last standard name; what lies beyond counts as absent. They
  // only reach as far as the last capability set here, so xenl must come after am in the table.
  entry.booleans.assign(index_of(booleans, "xenl") + 1, '\0');
  entry.booleans[index_of(booleans, "am")] = 1;
  // As a byte, octal 376 is 254, which is -2 when signed: the same mark for cancelled that numbers
  // and offsets use.
  entry.booleans[index_of(booleans, "xenl")] = static_cast<char>(0376);  // cancelled

  const auto numbers = suite::terminfo::standard_number_names();
  // -1 marks a number as absent, so only the three set below differ from that.
  entry.numbers.assign(index_of(numbers, "colors") + 1, -1);
  entry.numbers[index_of(numbers, "cols")] = 80;
  entry.numbers[index_of(numbers, "lines")] = -2;
  entry.numbers[index_of(numbers, "colors")] = 8;

  const auto strings = suite::terminfo::standard_string_names();
  const auto setaf = index_of(strings, "setaf");
  const auto sgr0 = index_of(strings, "sgr0");
  const auto bold = index_of(strings, "bold");
  // Goes up to whichever of the two comes later in the table. Adding in index order matters
  // because a capability is known only by its place among the offsets.
  for (std::size_t i = 0; i <= std::max(setaf, sgr0); ++i) {
    if (i == setaf) {
      entry.strings.add("\x1b[3%p1%dm");
    } else if (i == sgr0) {
      entry.strings.add("\x1b[m");
    } else {
      entry.strings.add_missing(i == bold ? -2 : -1);
    }
  }
  return entry;
}

ExtendedPart sample_extended_part() {
  ExtendedPart part;
  // One byte per flag: the first is set and the second is not, so AX must turn up in the result
  // and XF must not.
  part.booleans = {1, 0};
  part.numbers = {3};
  part.values.add("\x1b[%p1%d q");
  part.values.add_missing(-2);
  part.values.add("\x1b[2 q");
  // The names pair up with the capabilities by order: AX and XF are the booleans, U8 is the number
  // 3, and Ss, Sx and Se are the strings. Sx names the cancelled one and still needs its name.
  for (const auto* name : {"AX", "XF", "U8", "Ss", "Sx", "Se"})
    part.names.add(name);
  return part;
}

EntryLayout sample_extended_entry() {
  auto entry = sample_entry();
  entry.extended = sample_extended_part();
  return entry;
}

// Overwrites two bytes in place, so the length and everything after them stay put. The offset must
// leave room for both.
void set_short(std::string& bytes, std::size_t offset, std::int32_t value) {
  std::string encoded;
  put_integer(encoded, value, 2);
  bytes.replace(offset, 2, encoded);
}

TEST(TerminfoEntryTest, ReadsTheLegacyFormat) {
  const auto description = parse_compiled_entry(sample_entry().bytes());
  ASSERT_TRUE(description);
  EXPECT_EQ(description->names, (std::vector<std::string>{"t", "test terminal"}));
  // The whole set is compared, which also proves that the cancelled xenl is left out; the same
  // goes for lines and bold below.
  EXPECT_EQ(description->booleans, (std::set<std::string, std::less<>>{"am"}));
  EXPECT_EQ(description->numbers,
            (std::map<std::string, std::int32_t, std::less<>>{{"cols", 80}, {"colors", 8}}));
  EXPECT_EQ(description->strings, (std::map<std::string, std::string, std::less<>>{
                                      {"setaf", "\x1b[3%p1%dm"}, {"sgr0", "\x1b[m"}}));
  EXPECT_EQ(description->colour_count(), 0);  // no setab
}

TEST(TerminfoEntryTest, ReadsTheExtendedNumberFormat) {
  auto entry = sample_entry();
  entry.magic = kExtendedNumberMagic;
  // 0x1000000 needs 25 bits and its low 16 are zero, so a reader that took only two bytes would
  // get 0.
  entry.numbers[index_of(suite::terminfo::standard_number_names(), "colors")] = 0x1000000;
  const auto description = parse_compiled_entry(entry.bytes());
  ASSERT_TRUE(description);
  EXPECT_EQ(description->numbers.at("colors"), 0x1000000);
  EXPECT_EQ(description->numbers.at("cols"), 80);
  EXPECT_EQ(description->strings.at("setaf"), "\x1b[3%p1%dm");
}

TEST(TerminfoEntryTest, KnowsUserDefinedCapabilitiesByName) {
  // With the wider format U8 takes four bytes instead of two, which shifts each section after it.
  // Both widths must lead to the same names and values.
  for (const auto magic : {kLegacyMagic, kExtendedNumberMagic}) {
    auto entry = sample_extended_entry();
    entry.magic = magic;
    const auto description = parse_compiled_entry(entry.bytes());
    ASSERT_TRUE(description) << "magic " << magic;
    EXPECT_TRUE(description->booleans.contains("AX"));
    EXPECT_FALSE(description->booleans.contains("XF"));
    EXPECT_EQ(description->numbers.at("U8"), 3);
    EXPECT_EQ(description->strings.at("Ss"), "\x1b[%p1%d q");
    EXPECT_FALSE(description->strings.contains("Sx"));  // cancelled
    EXPECT_EQ(description->strings.at("Se"), "\x1b[2 q");
    EXPECT_EQ(description->strings.at("sgr0"), "\x1b[m");
  }
}

TEST(TerminfoEntryTest, SkipsThePadByteBeforeTheExtendedPart) {
  auto entry = sample_extended_entry();
  // Two bytes of offset and three of table ("xy" and its NUL) add an odd number, so an even size
  // turns odd and bytes() has to insert the pad.
  if (entry.standard_size() % 2 == 0) entry.strings.add("xy");  // 5 more bytes
  ASSERT_EQ(entry.standard_size() % 2, 1u);
  const auto description = parse_compiled_entry(entry.bytes());
  ASSERT_TRUE(description);
  EXPECT_EQ(description->strings.at("Se"), "\x1b[2 q");
}

TEST(TerminfoEntryTest, IgnoresValuesBeyondTheStandardNames) {
  const auto boolean_names = suite::terminfo::standard_boolean_names();
  const auto number_names = suite::terminfo::standard_number_names();
  const auto string_names = suite::terminfo::standard_string_names();
  auto entry = sample_entry();
  // The entries already there keep their values; the new ones, three of them past the last
  // standard name, are set.
  entry.booleans.resize(boolean_names.size() + 3, 1);
  entry.numbers.resize(number_names.size() + 3, 7);
  while (entry.strings.offsets.size() < string_names.size() + 3)
    entry.strings.add("extra");

  const auto description = parse_compiled_entry(entry.bytes());
  ASSERT_TRUE(description);
  // The last standard name must still be there, so that a reader which stops one too early fails
  // as well as one that goes too far.
  EXPECT_TRUE(description->booleans.contains(boolean_names.back()));
  EXPECT_EQ(description->numbers.at(std::string(number_names.back())), 7);
  EXPECT_EQ(description->strings.at(std::string(string_names.back())), "extra");
  const auto is_standard = [](std::span<const std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (const auto& name : description->booleans)
    EXPECT_TRUE(is_standard(boolean_names, name));
  for (const auto& [name, value] : description->numbers) {
    EXPECT_TRUE(is_standard(number_names, name));
  }
  for (const auto& [name, value] : description->strings) {
    EXPECT_TRUE(is_standard(string_names, name));
  }
}

// Offsets of the header fields.
constexpr std::size_t kMagicField = 0, kNamesSizeField = 2, kBooleansField = 4, kNumbersField = 6,
                      kStringsField = 8, kTableSizeField = 10;

struct CorruptCase {
  const char* what;
  std::string bytes;
};

std::vector<CorruptCase> corrupt_cases() {
  std::vector<CorruptCase> cases;
  const auto good = sample_extended_entry();
  // Alters the finished bytes, so a header can disagree with what follows it. Each case starts
  // from a fresh copy of the good entry and has one thing wrong.
  const auto patched = [&](const char* what, auto patch) {
    auto bytes = good.bytes();
    patch(bytes);
    cases.push_back({what, std::move(bytes)});
  };
  // Alters the layout before it is written, so the counts still fit and the entry can only be
  // refused for the bad value itself.
  const auto with_layout = [&](const char* what, auto change) {
    auto entry = good;
    change(entry);
    cases.push_back({what, entry.bytes()});
  };

  cases.push_back({"empty file", ""});
  patched("unknown magic", [](std::string& b) { set_short(b, kMagicField, 0433); });
  // Stored low byte first this gives 01 1A, the two bytes of the legacy magic the other way round.
  patched("byte-swapped magic", [](std::string& b) { set_short(b, kMagicField, 0x1A01); });
  for (const auto field :
       {kNamesSizeField, kBooleansField, kNumbersField, kStringsField, kTableSizeField}) {
    patched("negative count", [field](std::string& b) { set_short(b, field, -1); });
    // 32767 is the largest count a signed 16-bit field can hold and is far more than the sample
    // has.
    patched("count past the end", [field](std::string& b) { set_short(b, field, 32767); });
  }
  patched("zero-sized names", [](std::string& b) { set_short(b, kNamesSizeField, 0); });
  // The names start after the 12 header bytes and are 15 characters long, so index 27 is their
  // NUL.
  patched("names section without NUL", [](std::string& b) { b[12 + 15] = 'x'; });
  with_layout("boolean neither 0, 1 nor cancelled", [](EntryLayout& e) { e.booleans[0] = 2; });
  with_layout("number below -2", [](EntryLayout& e) { e.numbers[0] = -3; });
  with_layout("string offset below -2", [](EntryLayout& e) { e.strings.offsets[0] = -3; });
  with_layout("string offset past the table", [](EntryLayout& e) {
    // An offset equal to the table's size is the first one outside it: the bounds check must
    // refuse it, not just larger ones.
    e.strings.offsets[0] = static_cast<std::int32_t>(e.strings.table.size());
  });
  // The extended part behind the table has zero bytes in its counts, so a search for the NUL that
  // ran on past the table would find one and accept the entry.
  with_layout("string without NUL", [](EntryLayout& e) { e.strings.table.back() = 'x'; });
  with_layout("extended value past its table",
              [](EntryLayout& e) { e.extended->values.offsets[0] = 30000; });
  // Unlike a value, a name cannot be absent or cancelled, so -1 is an error here.
  with_layout("extended name offset negative",
              [](EntryLayout& e) { e.extended->names.offsets[1] = -1; });
  // The six names take three bytes each, so their table is 18 bytes long and 100 lies well
  // outside.
  with_layout("extended name past its table",
              [](EntryLayout& e) { e.extended->names.offsets[5] = 100; });
  with_layout("extended name without NUL",
              [](EntryLayout& e) { e.extended->names.table.back() = 'x'; });
  with_layout("extended boolean neither 0, 1 nor cancelled",
              [](EntryLayout& e) { e.extended->booleans[1] = 5; });
  with_layout("extended number below -2", [](EntryLayout& e) { e.extended->numbers[0] = -7; });
  // bytes() pads to an even offset before the extended header, so its field n starts 2 * n bytes
  // after this point.
  const auto extended_header = good.standard_size() + good.standard_size() % 2;
  // Field 3, the number of strings in the table, is not needed to read them.
  for (const std::size_t field : {0, 1, 2, 4}) {
    patched("negative extended count",
            [&](std::string& b) { set_short(b, extended_header + 2 * field, -1); });
    patched("extended count past the end",
            [&](std::string& b) { set_short(b, extended_header + 2 * field, 32767); });
  }
  return cases;
}

TEST(TerminfoEntryTest, RejectsCorruptEntries) {
  // The undamaged entry has to parse first; otherwise the refusals below would prove nothing.
  ASSERT_TRUE(parse_compiled_entry(sample_extended_entry().bytes()));
  for (const auto& c : corrupt_cases()) {
    EXPECT_FALSE(parse_compiled_entry(c.bytes)) << c.what;
  }
}

TEST(TerminfoEntryTest, RejectsEveryTruncationButTheStandardPartAlone) {
  const auto entry = sample_extended_entry();
  const auto bytes = entry.bytes();
  const auto standard_end = entry.standard_size();
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    const auto description = parse_compiled_entry(std::string_view(bytes).substr(0, length));
    // Cut exactly before the extended part, or after its pad byte, the rest is a complete entry of
    // the standard kind. If the standard part has an even size the two lengths are the same.
    if (length == standard_end || length == standard_end + standard_end % 2) {
      ASSERT_TRUE(description) << "length " << length;
      EXPECT_FALSE(description->strings.contains("Ss"));
      EXPECT_EQ(description->strings.at("sgr0"), "\x1b[m");
    } else {
      EXPECT_FALSE(description) << "length " << length;
    }
  }
}

// Whatever a damaged entry gives, every string in it was in the file: nothing is read
// from outside the bytes.
TEST(TerminfoEntryTest, DamagedEntriesNeverYieldBytesFromOutsideTheFile) {
  const auto bytes = sample_extended_entry().bytes();
  // A fixed seed makes a failing round come up again on the next run with the same library.
  std::mt19937 random(20240601);
  std::uniform_int_distribution<std::size_t> position(0, bytes.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  int parsed = 0;
  for (int round = 0; round < 5000; ++round) {
    auto damaged = bytes;
    // Writes to one, two or three places in turn. A place may be drawn twice or get the byte it
    // already had, so some rounds change less.
    for (int flips = 1 + round % 3; flips > 0; --flips) {
      damaged[position(random)] = static_cast<char>(byte(random));
    }
    const auto description = parse_compiled_entry(damaged);
    if (!description) continue;
    ++parsed;
    for (const auto& [name, value] : description->strings) {
      // The value is looked for together with its NUL, so a string that ran past its end or was
      // cut short at the wrong byte is noticed too.
      EXPECT_NE(damaged.find(value + '\0'), std::string::npos) << name;
    }
  }
  EXPECT_GT(parsed, 0);  // some damage (to a value) leaves a valid entry
}

TEST(TerminfoEntryTest, ReadsFilesUpToTheSizeCap) {
  terminfo_tools::ScratchDirectory directory;
  auto bytes = sample_extended_entry().bytes();  // what follows the entry is not looked at
  // Exactly the cap must still be accepted; the one byte added further down takes the file over
  // it.
  bytes.resize(kMaxCompiledEntrySize, '\0');
  const auto file = directory.path() / "entry";
  terminfo_tools::write_file(file, bytes);
  const auto description = read_compiled_entry(file);
  ASSERT_TRUE(description);
  EXPECT_EQ(description->strings.at("Ss"), "\x1b[%p1%d q");

  bytes += '\0';
  terminfo_tools::write_file(file, bytes);
  EXPECT_FALSE(read_compiled_entry(file));
}

TEST(TerminfoEntryTest, ReadsNothingButRegularFiles) {
  terminfo_tools::ScratchDirectory directory;
  EXPECT_FALSE(read_compiled_entry(directory.path() / "missing"));
  EXPECT_FALSE(read_compiled_entry(directory.path()));
#ifndef _WIN32
  // Opening a FIFO for reading would wait for a writer that never comes.
  const auto fifo = directory.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(read_compiled_entry(fifo));
#endif
}

bool have_compiler() {
  return terminfo_tools::have_program("tic");
}

// The system's compiler places each standard capability where the name tables say.
TEST(TerminfoEntryTest, NamesEveryStandardCapabilityAsTheSystemCompilerPlacesIt) {
  if (!have_compiler()) GTEST_SKIP() << "tic is not installed";
  const auto boolean_names = suite::terminfo::standard_boolean_names();
  std::string source = "all-values|every number and string,\n";
  const auto number_names = suite::terminfo::standard_number_names();
  for (std::size_t i = 0; i < number_names.size(); ++i) {
    // Each number gets its own position plus 100, so the first is 100 and a name in the wrong
    // place of the table shows up as a wrong value.
    source += "\t" + std::string(number_names[i]) + "#" + std::to_string(i + 100) + ",\n";
  }
  for (const auto name : suite::terminfo::standard_string_names()) {
    // A string's value is its own name in angle brackets, which lets the check below work without
    // a second table.
    source += "\t" + std::string(name) + "=<" + std::string(name) + ">,\n";
  }
  // One entry per boolean: a boolean's value cannot tell which one it is.
  for (const auto name : boolean_names) {
    source += "flag-" + std::string(name) + "|one boolean,\n\t" + std::string(name) + ",\n";
  }
  terminfo_tools::ScratchDirectory database;
  ASSERT_TRUE(terminfo_tools::compile_terminfo(database.path(), source));

  // The compiled files lie in a directory named after the first letter of the entry, here a, and f
  // for the flags.
  const auto all = read_compiled_entry(database.path() / "a" / "all-values");
  ASSERT_TRUE(all);
  for (std::size_t i = 0; i < number_names.size(); ++i) {
    EXPECT_EQ(all->numbers.at(std::string(number_names[i])), static_cast<int>(i + 100));
  }
  EXPECT_EQ(all->numbers.size(), number_names.size());
  for (const auto& [name, value] : all->strings)
    EXPECT_EQ(value, "<" + name + ">");
  // The loop above only sees names that were read, so it is the count that catches a missing one.
  EXPECT_EQ(all->strings.size(), suite::terminfo::standard_string_names().size());
  for (const auto name : boolean_names) {
    const auto flag = read_compiled_entry(database.path() / "f" / ("flag-" + std::string(name)));
    ASSERT_TRUE(flag) << name;
    EXPECT_EQ(flag->booleans, (std::set<std::string, std::less<>>{std::string(name)}));
  }
}

TEST(TerminfoEntryTest, ReadsUserDefinedCapabilitiesAsTheSystemCompilerWritesThem) {
  if (!have_compiler()) GTEST_SKIP() << "tic is not installed";
  // 70000 colours need the 32-bit number format.
  const std::string source =
      "small|16-bit numbers,\n\tcolors#256, Zflag, Znum#12, Zstr=\\E[%p1%dz,\n"
      "\tsetaf=\\E[38;5;%p1%dm,\n"
      "large|32-bit numbers,\n\tcolors#70000, Zflag, Znum#80000, Zstr=\\E[%p1%dz,\n";
  terminfo_tools::ScratchDirectory database;
  ASSERT_TRUE(terminfo_tools::compile_terminfo(database.path(), source));

  const struct {
    const char* name;
    std::int32_t magic, colors, number;
  } expectations[] = {{"small", kLegacyMagic, 256, 12},
                      {"large", kExtendedNumberMagic, 70000, 80000}};
  for (const auto& expected : expectations) {
    const auto file = database.path() / std::string(1, expected.name[0]) / expected.name;
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream read;
    read << stream.rdbuf();
    const std::string bytes = read.str();
    ASSERT_GE(bytes.size(), 2u);
    // The shift binds tighter than the |, so this is the low byte plus the high byte times 256: 1A
    // 01 gives 0x011A. The casts keep a byte above 127 from turning negative.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8,
              expected.magic);
    const auto description = parse_compiled_entry(bytes);
    ASSERT_TRUE(description) << expected.name;
    EXPECT_EQ(description->numbers.at("colors"), expected.colors);
    EXPECT_TRUE(description->booleans.contains("Zflag"));
    EXPECT_EQ(description->numbers.at("Znum"), expected.number);
    EXPECT_EQ(description->strings.at("Zstr"), "\x1b[%p1%dz");
  }
}

// Every entry of the installed database is a valid entry.
TEST(TerminfoEntryTest, ReadsEveryEntryOfTheSystemDatabase) {
  const auto entries = terminfo_tools::system_database_entries(true);
  if (entries.empty()) GTEST_SKIP() << "no terminfo database installed";
  // A bad entry does not stop the loop, so one run names each file that fails.
  for (const auto& entry : entries)
    EXPECT_TRUE(read_compiled_entry(entry.file)) << entry.file;
  std::cout << "database files read: " << entries.size() << "\n";
}

}  // namespace
