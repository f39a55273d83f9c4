#include "driver/output_watch.hpp"

#include <utility>

#include "driver/tool_command.hpp"

namespace driver {

Checked<OutputWatch> OutputWatch::start(platform::Pipe out, platform::Pipe err) {
  OutputWatch watch;
  platform::Result<platform::Thread> reader = start_line_reader(std::move(out), watch.lines_);
  // Started even when the line reader was not: the standard error is read all the same.
  platform::Result<platform::Thread> diagnostics_reader = start_draining_reader(std::move(err));
  if (!reader) return reader.error();
  if (!diagnostics_reader) return diagnostics_reader.error();
  watch.reader_ = std::move(reader).value();
  watch.diagnostics_reader_ = std::move(diagnostics_reader).value();
  return watch;
}

std::string OutputWatch::snapshot_after_exit() {
  if (lines_->wait_closed(kDrainAfterExit)) reader_.join();
  return lines_->snapshot();
}

}  // namespace driver
