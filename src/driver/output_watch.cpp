#include "output_watch.hpp"

#include <utility>

#include "tool_command.hpp"

namespace driver {

std::variant<OutputWatch, std::error_code> OutputWatch::start(platform::Pipe out,
                                                              platform::Pipe err) {
  OutputWatch watch;
  std::error_code reader_error;
  watch.reader_ = start_line_reader(std::move(out), watch.lines_, reader_error);
  // Started even when the line reader was not: the standard error is read all the same.
  std::error_code diagnostics_error;
  watch.diagnostics_reader_ = start_draining_reader(std::move(err), diagnostics_error);
  if (reader_error) return reader_error;
  if (diagnostics_error) return diagnostics_error;
  return watch;
}

std::string OutputWatch::snapshot_after_exit() {
  if (lines_->wait_closed(kDrainAfterExit)) reader_.join();
  return lines_->snapshot();
}

}  // namespace driver
