#include "driver/capture_buffer.hpp"

#include <optional>
#include <vector>

#include "driver/output_bound.hpp"
#include "harness/run/threads.hpp"
#include "text/utf8.hpp"

namespace driver {

void CaptureBuffer::append_line(std::string_view line, Clock::time_point came) {
  std::lock_guard lock(mutex_);
  if (left_out_ > 0 || text_.size() + line.size() + 1 > kOutputBound) {
    left_out_ += line.size() + 1;
    return;
  }
  text_.reserve(text_.size() + line.size() + 1);
  text_.append(line);
  text_.push_back('\n');
  came_.push_back(came);
}

std::vector<CaptureBuffer::TimedLine> CaptureBuffer::timed_lines() const {
  std::lock_guard lock(mutex_);
  std::vector<TimedLine> lines;
  lines.reserve(came_.size());
  std::size_t start = 0;
  // Each kept line ends with the one line feed appended to it.
  for (const Clock::time_point came : came_) {
    const std::size_t end = text_.find('\n', start) + 1;
    lines.push_back({came, text_.substr(start, end - start)});
    start = end;
  }
  return lines;
}

void CaptureBuffer::leave_out(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  left_out_ += bytes;
}

bool CaptureBuffer::full() const {
  std::lock_guard lock(mutex_);
  return left_out_ > 0;
}

std::string CaptureBuffer::snapshot() const {
  std::lock_guard lock(mutex_);
  return left_out_ > 0 ? text_ + left_out_note(left_out_) : text_;
}

void CaptureBuffer::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  closed_signal_.notify_all();
}

bool CaptureBuffer::wait_closed(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return closed_signal_.wait_for(lock, timeout, [this] { return closed_; });
}

bool LineSplitter::feed(std::string_view bytes, CaptureBuffer& into) {
  if (into.full()) {
    into.leave_out(bytes.size());
    return true;
  }
  if (bytes.find('\n') == std::string_view::npos) {
    // No line ends here, so none is looked for: a long line costs one pass, not one per read.
    if (pending_.size() + bytes.size() > kOutputBound) {
      // A line longer than the bound would never fit: it is counted and fills the buffer.
      into.leave_out(pending_.size() + bytes.size());
      pending_.clear();
    } else {
      pending_.append(bytes);
    }
    return true;
  }
  pending_.append(bytes);
  std::size_t start = 0;
  for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string_view line(pending_.data() + start, end + 1 - start);
    if (!text::is_valid_utf8(line)) {
      pending_.clear();
      return false;
    }
    line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    into.append_line(line);
  }
  pending_.erase(0, start);
  return true;
}

void LineSplitter::finish(CaptureBuffer& into) {
  if (!pending_.empty() && text::is_valid_utf8(pending_)) into.append_line(pending_);
  pending_.clear();
}

namespace {

// Marks the buffer closed however the reader stops, so a scenario waiting for it never
// waits longer than its bound.
class CloseWhenDone {
 public:
  explicit CloseWhenDone(CaptureBuffer& buffer) : buffer_(buffer) {}
  CloseWhenDone(const CloseWhenDone&) = delete;  // closes once
  CloseWhenDone& operator=(const CloseWhenDone&) = delete;
  ~CloseWhenDone() { buffer_.close(); }

 private:
  CaptureBuffer& buffer_;
};

// Reading in chunks off the thread's stack, whatever size the stack has.
constexpr std::size_t kChunkSize = 8192;

void copy_lines(platform::Pipe& pipe, CaptureBuffer& into) {
  LineSplitter lines;
  std::vector<char> chunk(kChunkSize);
  for (;;) {
    const platform::Result<std::size_t> got = pipe.read(chunk.data(), chunk.size());
    if (!got) return;
    if (got.value() == 0) {
      lines.finish(into);
      return;
    }
    if (!lines.feed(std::string_view(chunk.data(), got.value()), into)) return;
  }
}

}  // namespace

platform::Result<platform::Thread> start_line_reader(platform::Pipe pipe,
                                                     std::shared_ptr<CaptureBuffer> into) {
  // The thread body must be copyable; the pipe travels in a shared holder.
  auto owned_pipe = std::make_shared<platform::Pipe>(std::move(pipe));
  return suite::spawn_thread(
      [owned_pipe, into]() mutable {
        {
          const CloseWhenDone done{*into};
          copy_lines(*owned_pipe, *into);
          owned_pipe->close();
        }
        into.reset();
      },
      {.name = std::nullopt, .stack_size = platform::kSystemStackSize});
}

platform::Result<platform::Thread> start_draining_reader(platform::Pipe pipe) {
  auto owned_pipe = std::make_shared<platform::Pipe>(std::move(pipe));
  return suite::spawn_thread(
      [owned_pipe] {
        std::vector<char> chunk(kChunkSize);
        // Until the end of the stream or a read error, either of which ends it.
        for (;;) {
          const platform::Result<std::size_t> got = owned_pipe->read(chunk.data(), chunk.size());
          if (!got || got.value() == 0) break;
        }
        owned_pipe->close();
      },
      {.name = std::nullopt, .stack_size = platform::kSystemStackSize});
}

}  // namespace driver
