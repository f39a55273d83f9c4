/*
 * Writes a line per finished or listed case to a file that stays open as long as the object lives.
 * The stream is unbuffered, so lines do not linger in the process. Failing to open or write throws
 * an OutputError with the system's error described.
 */
#include "harness/reports/log_file.hpp"

#include <cerrno>

#include "harness/reports/format_time.hpp"
#include "harness/terminal/terminal.hpp"
#include "platform/error_text.hpp"
#include "platform/files.hpp"

namespace suite {
namespace {

std::string result_text(const CaseOutcome& outcome, const CaseDescriptor& descriptor) {
  using Kind = CaseOutcome::Kind;
  switch (outcome.kind) {
    case Kind::passed:
      return "ok";
    case Kind::failed:
      return "failed";
    case Kind::failed_with_message:
      return "failed: " + outcome.message;
    case Kind::ignored:
      return descriptor.ignore_message ? "ignored: " + std::string(*descriptor.ignore_message)
                                       : "ignored";
    case Kind::time_limit_exceeded:
      return "failed (time limit exceeded)";
  }
  return {};
}

}  // namespace

namespace {

// Called from the member initialiser, so a failed opening throws before a LogFile exists and file_
// needs no empty state.
platform::OpenFile opened_or_thrown(const std::string& path) {
  platform::Result<platform::OpenFile> opened = platform::open_for_writing(path);
  if (!opened) throw OutputError(platform::describe_error(opened.error()));
  return std::move(opened).value();
}

}  // namespace

LogFile::LogFile(const std::string& path) : file_(opened_or_thrown(path)) {
  // setvbuf must precede other operations on the stream. Without a buffer, a write error shows up
  // at the fwrite that caused it.
  std::setvbuf(file_.get(), nullptr, _IONBF, 0);
}

void LogFile::write(std::string_view line) {
  if (std::fwrite(line.data(), 1, line.size(), file_.get()) != line.size()) {
    // errno is read directly after the failed write, before another call can change it.
    throw OutputError(platform::describe_error({errno, std::generic_category()}));
  }
}

void LogFile::write_result(const CompletedCase& done) {
  std::string line =
      result_text(done.outcome, done.descriptor) + " " + std::string(done.descriptor.name);
  // A measured case reads "ok tree::insert <0.532s>"; an unmeasured one ends after the name.
  if (done.exec_time) line += " <" + seconds_fixed(*done.exec_time, 3) + "s>";
  write(line + "\n");
}

void LogFile::write_listed(const CaseDescriptor& descriptor) {
  write("test " + std::string(descriptor.name) + "\n");
}

}  // namespace suite
