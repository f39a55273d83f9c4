// What a background run prints, watched while the scenario goes on.
#pragma once

#include <memory>
#include <string>

#include "driver/capture_buffer.hpp"
#include "driver/checked.hpp"
#include "platform/process.hpp"
#include "platform/result.hpp"
#include "platform/thread.hpp"

namespace driver {

// A reader thread copies the run's standard output line by line into a shared buffer, at
// which the scenario looks whenever it likes; a second one reads the run's standard error
// and drops it, so the run never blocks on a full pipe nobody reads. Both threads are left
// to end by themselves when the run's pipes end, unless snapshot_after_exit() waits.
class OutputWatch {
 public:
  // Starts both readers; the error of the first that could not be started.
  static Checked<OutputWatch> start(platform::Pipe out, platform::Pipe err);

  // The lines that have arrived so far, each with its line feed.
  std::string snapshot() const { return lines_->snapshot(); }

  // Every line, once the run has ended: its output then ends and the reader stops. A
  // process the run left behind may still hold the pipe, so the reader gets at most
  // kDrainAfterExit, as the output of a run to completion does.
  std::string snapshot_after_exit();

  // The lines as they came, for the case's transcript.
  std::shared_ptr<const CaptureBuffer> lines() const { return lines_; }

 private:
  OutputWatch() = default;

  std::shared_ptr<CaptureBuffer> lines_ = std::make_shared<CaptureBuffer>();
  platform::Thread reader_;
  platform::Thread diagnostics_reader_;
};

}  // namespace driver
