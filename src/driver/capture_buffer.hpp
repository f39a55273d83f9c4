// What a running tool prints on standard output, copied line by line while a scenario
// watches the tool over time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"
#include "platform/result.hpp"
#include "platform/thread.hpp"

namespace driver {

// Text shared by the line reader, which appends, and the scenario, which takes snapshots.
// The lock is held only to append one line or to copy the text. It keeps whole lines up to
// kOutputBound bytes; from the first line that does not fit on, lines are only counted.
class CaptureBuffer {
 public:
  using Clock = std::chrono::steady_clock;
  // A kept line, with its line feed, and when it came.
  struct TimedLine {
    Clock::time_point came;
    std::string text;
  };

  // Appends the line and one line feed in one step, so a snapshot holds whole lines only;
  // the line came now, or at `came`.
  void append_line(std::string_view line) { append_line(line, Clock::now()); }
  void append_line(std::string_view line, Clock::time_point came);
  // Counts `bytes` that were read and not kept; from now on no line is kept.
  void leave_out(std::size_t bytes);
  // Whether lines are only counted now.
  bool full() const;
  // A copy of the whole text, followed by a note of the bytes left out when there were any.
  std::string snapshot() const;
  // The kept lines, in order, each with the moment it came.
  std::vector<TimedLine> timed_lines() const;

  // The reader has stopped: nothing more will be appended.
  void close();
  // Waits at most `timeout` for close(); true when the reader has stopped.
  bool wait_closed(std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable closed_signal_;
  std::string text_;
  std::vector<Clock::time_point> came_;  // of each kept line
  std::uint64_t left_out_ = 0;
  bool closed_ = false;
};

// Cuts a byte stream into lines. A line ends at a line feed, which is dropped together
// with a carriage return right before it; the last line may end at the end of the stream.
// Once the buffer is full, the bytes are counted there and no longer split; a line longer
// than the bound fills it.
class LineSplitter {
 public:
  // Takes the next bytes and appends every completed line to `into`. False when a line is
  // not valid UTF-8: it is not appended, and reading is to stop there.
  bool feed(std::string_view bytes, CaptureBuffer& into);
  // The end of the stream: a last line without a line feed is appended unchanged.
  void finish(CaptureBuffer& into);

 private:
  std::string pending_;
};

// Starts an unnamed thread (reports name it "<unnamed>") that copies the lines of `pipe`
// into `into` until the stream ends, a read fails or a line is not valid UTF-8; it then
// closes the pipe, closes the buffer and lets go of it.
platform::Result<platform::Thread> start_line_reader(platform::Pipe pipe,
                                                     std::shared_ptr<CaptureBuffer> into);

// Starts an unnamed thread that reads `pipe` to its end and drops what it reads, so the
// writer never blocks on a full pipe nobody else reads.
platform::Result<platform::Thread> start_draining_reader(platform::Pipe pipe);

}  // namespace driver
