// Drives the JSON and JUnit reports with hostile case output and writes what they print,
// next to what a reader of it must find, so that real parsers can check the documents
// (check_report_samples.py). Usage: report_samples DIRECTORY
//
// Expectation files hold one line per JSON line (members in order, each "key:type:value";
// s = exact text, u = captured bytes that a reader sees decoded as UTF-8 with replacement,
// both in hexadecimal; i = integer; f = double; b = boolean), or for a JUnit document one
// "suite" line and one line per testcase entry.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "harness/reports/json_report.hpp"
#include "harness/reports/junit_report.hpp"
#include "harness/terminal/terminal.hpp"

namespace {

using suite::CaseDescriptor;
using suite::CaseOutcome;
using suite::CompletedCase;

// Keeps the text a report writes and drops flushes and colour changes, so `text` can be saved as
// the document itself.
class StringTerminal : public suite::Terminal {
 public:
  std::string text;
  void write(std::string_view t) override { text += t; }
  void flush() override {}
  void set_foreground(suite::Colour) override {}
  void reset() override {}
};

// Two lowercase digits a byte, high half first: "\xC3\xA9" gives "c3a9". Tabs, newlines and colons
// in a value thus cannot be taken for the separators of an expectation file.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // Where char is signed, a byte from 0x80 up is negative and would index before the digits.
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::string all_bytes() {
  std::string bytes;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b)
    bytes += static_cast<char>(b);
  return bytes;
}

// Captured outputs no report may choke on.
const std::vector<std::string> kHostileOutputs = {
    all_bytes(),
    "a]]>b<?xml version?>]]]]>x<![CDATA[\ny]]\n]]",
    std::string("\xC0\x80\xED\xA0\x80\xF4\x90\x80\x80 tail \xE2\x82"),
    "caf\xC3\xA9 \xF0\x9F\x90\xA6 \xEF\xBF\xBE\xEF\xBF\xBF\x7F",
    "\n\n\n\n",
    "line one\r\nline two\r\n\ttabbed\r",
    "\"quoted\" \\back\\slash\\ 'single' & <tag attr=\"v\">",
    std::string("nul\0byte\x1b[31mred\x1b[0m", 21),
};

// Valid UTF-8 (a JSON reader rejects anything else) but otherwise hostile.
const std::string kHostileMessage =
    "expected \"a\\b\"\n\tgot <c> & ]]> \x01\x1f\x7f caf\xC3\xA9\r\nend";

// 17 significant digits are enough for a double to be read back as the same value, so a checker
// can compare without a tolerance.
std::string f(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

std::string seconds(suite::Duration d) {
  return f(std::chrono::duration<double>(d).count());
}

// Members pile up through the chained calls until line() joins them and starts the next line. The
// order of the calls is the order a reader must find in the report, so a chain may span statements
// but must end in line().
struct Expectations {
  std::string text;
  std::vector<std::string> members;

  Expectations& s(std::string_view key, std::string_view value) {
    return add(key, "s", hex(value));
  }
  Expectations& u(std::string_view key, std::string_view captured) {
    return add(key, "u", hex(captured));
  }
  Expectations& i(std::string_view key, std::uint64_t value) {
    return add(key, "i", std::to_string(value));
  }
  Expectations& d(std::string_view key, suite::Duration value) {
    return add(key, "f", seconds(value));
  }
  Expectations& b(std::string_view key, bool value) {
    return add(key, "b", value ? "true" : "false");
  }
  void line() {
    for (std::size_t k = 0; k < members.size(); ++k)
      text += (k == 0 ? "" : "\t") + members[k];
    text += "\n";
    members.clear();
  }

 private:
  // Only values are in hexadecimal; the key goes in as it is, so it must hold no colon, tab or
  // newline.
  Expectations& add(std::string_view key, std::string_view type, const std::string& value) {
    members.push_back(std::string(key) + ":" + std::string(type) + ":" + value);
    return *this;
  }
};

// Binary mode keeps line ends as given; a text stream on Windows would turn "\n" into "\r\n" and
// change the bytes under test.
void save(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  // The flush brings a late write error to light here; the stream's destructor would swallow it,
  // and a cut-off file would look complete.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// The backslash in the path makes the reports escape it. The end column counts the bytes of the
// name, not its characters: "native_a" has 8, so it ends at 4 + 8 = 12.
CaseDescriptor described(std::string_view name) {
  CaseDescriptor d;
  d.name = name;
  d.source_file = "tests\\native_zarn.cpp";
  d.start_line = d.end_line = 164;
  d.start_column = 4;
  d.end_column = 4 + static_cast<std::uint32_t>(name.size());
  return d;
}

void write_json_run(const std::string& dir) {
  StringTerminal terminal;
  Expectations expect;
  suite::JsonReport report(terminal, suite::PassedOutput::shown);
  suite::RunTally tally;
  tally.filtered_out = 2;

  std::vector<CompletedCase> results;
  const std::vector<std::string> names = {"native_a", "native_\"odd\"\\name\t\x01", "native_c"};
  const CaseDescriptor odd = described(names[1]);
  for (std::size_t k = 0; k < kHostileOutputs.size(); ++k) {
    const std::string& output = kHostileOutputs[k];
    // Gives each round its own time with a fraction that must survive printing: 100 ns for k = 0,
    // 1234600 ns for k = 1.
    const auto time = std::chrono::nanoseconds(100) * static_cast<long>(k * 12345 + 1);
    results.push_back({k, odd, CaseOutcome::failed(), time, output});
    // Without a time, so that the reader also meets a failure that has no "exec_time" member.
    results.push_back({k, described("native_msg"), CaseOutcome::failed_with(kHostileMessage),
                       std::nullopt, output});
    results.push_back({k, described("native_shown"), CaseOutcome::passed(), time, output});
    // Times a million, the round's time runs from 0.1 s for k = 0 to 8641.6 s for k = 7.
    results.push_back({k,
                       described("native_late"),
                       {CaseOutcome::Kind::time_limit_exceeded, {}},
                       time * 1000000,
                       output});
  }
  CaseDescriptor skipped = described("native_skipped");
  skipped.ignore_message = kHostileMessage;
  results.push_back({0, skipped, CaseOutcome::ignored(), std::nullopt, ""});
  results.push_back({0, described("native_quiet"), CaseOutcome::passed(), std::nullopt, ""});
  // Taken once the list is complete: 8 outputs with 4 results each, and 2 more, make 34.
  tally.total = results.size();

  // The largest 64-bit value: a reader or writer that passes it through a double gets
  // 18446744073709551616 instead.
  const std::uint64_t seed = 18446744073709551615u;
  report.run_started(results.size(), seed);
  expect.s("type", "suite").s("event", "started").i("test_count", results.size());
  expect.i("shuffle_seed", seed).line();
  report.case_still_running(odd);
  expect.s("type", "test").s("event", "timeout").s("name", odd.name).line();

  // The report and the expectations advance in step: two lines for each case, its start and its
  // result. A call to one without its counterpart shifts every later line against the other.
  for (const CompletedCase& done : results) {
    report.case_started(done.descriptor);
    expect.s("type", "test").s("event", "started").s("name", done.descriptor.name).line();
    report.case_finished(done);
    tally.record(done);
    using Kind = CaseOutcome::Kind;
    const Kind kind = done.outcome.kind;
    // In a result line "name" comes before "event", the other way round from the start line above.
    expect.s("type", "test").s("name", done.descriptor.name);
    // A case over its time limit is "failed" here too; only the "reason" member below tells it
    // apart.
    expect.s("event", kind == Kind::passed ? "ok" : kind == Kind::ignored ? "ignored" : "failed");
    // Members that do not apply are left out, not written as null or empty, and those present keep
    // this order.
    if (done.exec_time) expect.d("exec_time", *done.exec_time);
    if (!done.output.empty()) expect.u("stdout", done.output);
    if (kind == Kind::failed_with_message) expect.s("message", done.outcome.message);
    if (kind == Kind::ignored) expect.s("message", *done.descriptor.ignore_message);
    if (kind == Kind::time_limit_exceeded) expect.s("reason", "time limit exceeded");
    expect.line();
  }
  // Set after the last record(), so the expected total is this fixed 123.456789125 s whatever the
  // cases took.
  tally.exec_time = std::chrono::nanoseconds(123456789125);
  report.run_finished(tally);
  expect.s("type", "suite").s("event", "failed").i("passed", tally.passed);
  expect.i("failed", tally.failed).i("ignored", tally.ignored).i("measured", 0);
  expect.i("filtered_out", 2).d("exec_time", tally.exec_time).line();

  save(dir + "/run.jsonl", terminal.text);
  save(dir + "/run.expect", expect.text);
}

void write_json_listing(const std::string& dir) {
  StringTerminal terminal;
  Expectations expect;
  suite::JsonReport report(terminal, suite::PassedOutput::omitted);
  report.discovery_started();
  expect.s("type", "suite").s("event", "discovery").line();
  CaseDescriptor plain = described("native_setup");
  CaseDescriptor ignored = described("native_\"ignored\"");
  ignored.ignore = true;
  ignored.ignore_message = kHostileMessage;
  for (const CaseDescriptor& d : {plain, ignored}) {
    report.case_discovered(d);
    expect.s("type", "test").s("event", "discovered").s("name", d.name).b("ignore", d.ignore);
    // A case without an ignore message still has the member, as an empty string, unlike the
    // optional members of a run's result lines.
    expect.s("ignore_message", d.ignore_message.value_or("")).s("source_path", d.source_file);
    expect.i("start_line", d.start_line).i("start_col", d.start_column);
    expect.i("end_line", d.end_line).i("end_col", d.end_column).line();
  }
  report.discovery_finished({.tests = 2, .benchmarks = 0, .ignored = 1});
  expect.s("type", "suite").s("event", "completed").i("tests", 2).i("benchmarks", 0);
  expect.i("total", 2).i("ignored", 1).line();
  save(dir + "/listing.jsonl", terminal.text);
  save(dir + "/listing.expect", expect.text);
}

// A JUnit document over `results`; its expectations: the suite counts, then per entry
// classname, name, time, failure type, message bytes and output bytes ("-" when absent).
void write_junit(const std::string& dir, const std::string& name, suite::PassedOutput passed_output,
                 const std::vector<CompletedCase>& results) {
  StringTerminal terminal;
  suite::JunitReport report(terminal, passed_output);
  suite::RunTally tally;
  tally.total = results.size();
  tally.filtered_out = 3;
  report.run_started(results.size(), std::nullopt);
  std::string expect;
  for (const CompletedCase& done : results) {
    report.case_finished(done);
    tally.record(done);
    using Kind = CaseOutcome::Kind;
    const Kind kind = done.outcome.kind;
    // Skipped only after record(): an ignored case has no entry of its own but still counts in the
    // suite line.
    if (kind == Kind::ignored) continue;
    // A case over its time limit is not counted as failed here, so its output is expected nowhere,
    // even when passed output is shown.
    const bool failed = kind == Kind::failed || kind == Kind::failed_with_message;
    const bool has_output =
        !done.output.empty() &&
        (failed || (kind == Kind::passed && passed_output == suite::PassedOutput::shown));
    // A case without a time is expected as "0", since the columns are fixed and the entry always
    // has a time.
    expect += "case\tintegration\t" + std::string(done.descriptor.name) + "\t" +
              seconds(done.exec_time.value_or(suite::Duration::zero())) + "\t" +
              (kind == Kind::passed                ? "-"
               : kind == Kind::time_limit_exceeded ? "timeout"
                                                   : "assert") +
              "\t" + (kind == Kind::failed_with_message ? hex(done.outcome.message) : "-") + "\t" +
              (has_output ? hex(done.output) : "-") + "\n";
  }
  report.run_finished(tally);
  // Put in front at the end, because the tally has its counts only after the loop.
  expect = "suite\t" + std::to_string(tally.failed) + "\t" + std::to_string(tally.total) + "\t" +
           std::to_string(tally.ignored) + "\n" + expect;
  save(dir + "/junit_" + name + ".xml", terminal.text);
  save(dir + "/junit_" + name + ".expect", expect);
}

void write_junit_samples(const std::string& dir) {
  std::vector<std::string> names;
  for (int k = 0; k < 24; ++k)
    names.push_back("native_case_" + std::to_string(100 + k));
  std::vector<CompletedCase> passing;
  for (const std::string& n : names)
    passing.push_back({0, described(n), CaseOutcome::passed(), std::nullopt, ""});
  write_junit(dir, "passing", suite::PassedOutput::omitted, passing);

  std::vector<CompletedCase> mixed;
  // Adds bytes that are not UTF-8 and control characters that XML 1.0 forbids even as references;
  // the JSON run keeps to the valid message.
  const std::string invalid_message = kHostileMessage + " \xFF\xC0\x80 \x0b\x0c";
  for (std::size_t k = 0; k < kHostileOutputs.size(); ++k) {
    const auto time = std::chrono::microseconds(static_cast<long>(k) * 250 + 1);
    mixed.push_back(
        {k, described("native_failed"), CaseOutcome::failed(), time, kHostileOutputs[k]});
    mixed.push_back({k, described("native_message"), CaseOutcome::failed_with(invalid_message),
                     std::nullopt, kHostileOutputs[k]});
    mixed.push_back(
        {k, described("native_shown"), CaseOutcome::passed(), time, kHostileOutputs[k]});
    mixed.push_back({k,
                     described("native_late"),
                     {CaseOutcome::Kind::time_limit_exceeded, {}},
                     time * 10000,
                     kHostileOutputs[k]});
    // Each round adds five results but four expected entries, so the 40 results here give 32 case
    // lines.
    mixed.push_back({k, described("native_skipped"), CaseOutcome::ignored(), std::nullopt, ""});
  }
  // The same results go through both settings, so only the output of the passed cases may differ
  // between the two documents.
  write_junit(dir, "mixed", suite::PassedOutput::omitted, mixed);
  write_junit(dir, "shown", suite::PassedOutput::shown, mixed);
  // With no results the expectation is the suite line alone, its three counts all 0.
  write_junit(dir, "empty", suite::PassedOutput::omitted, {});
}

}  // namespace

// Gives 2 for wrong usage and 1 when a directory or file cannot be written. An existing directory
// is accepted; after a failure the files already written stay.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: report_samples DIRECTORY\n";
    return 2;
  }
  const std::string dir = argv[1];
  try {
    std::filesystem::create_directories(dir);
    write_json_run(dir);
    write_json_listing(dir);
    write_junit_samples(dir);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
