#include <windows.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <vector>

#include "command_line.hpp"
#include "environment_block.hpp"
#include "handle.hpp"
#include "platform/process.hpp"
#include "wide_text.hpp"

namespace platform {
namespace {

using win32::last_error;
using win32::UniqueHandle;

HANDLE handle_of(std::intptr_t native) {
  return reinterpret_cast<HANDLE>(native);
}

// The suite's end is overlapped, so one thread can wait on several pipes and the process
// at once; the child's end is an ordinary synchronous handle.
struct PipeEnds {
  UniqueHandle ours;
  UniqueHandle theirs;
};

// A named pipe that only this process can connect to first: the name is unique and the
// one instance is taken by the child's end before the function returns. Neither end is
// inheritable yet.
bool make_pipe(bool child_reads, PipeEnds& ends, std::error_code& error) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0;; ++attempt) {
    const std::wstring name = L"\\\\.\\pipe\\suite-" + std::to_wstring(::GetCurrentProcessId()) +
                              L"-" + std::to_wstring(counter++) + L"-" +
                              std::to_wstring(::GetTickCount64());
    const DWORD direction = child_reads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND;
    ends.ours.reset(::CreateNamedPipeW(
        name.c_str(), direction | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536,
        65536, 0, nullptr));
    if (ends.ours.get() == INVALID_HANDLE_VALUE) {
      ends.ours.release();
      // Another process holds the name: take the next one.
      if (::GetLastError() == ERROR_ACCESS_DENIED && attempt < 10) continue;
      error = last_error();
      return false;
    }
    // The child may query and set its own end's state as well as read or write it.
    const DWORD access =
        child_reads ? GENERIC_READ | FILE_WRITE_ATTRIBUTES : GENERIC_WRITE | FILE_READ_ATTRIBUTES;
    ends.theirs.reset(::CreateFileW(name.c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (ends.theirs.get() == INVALID_HANDLE_VALUE) {
      error = last_error();
      ends.theirs.release();
      return false;
    }
    return true;
  }
}

// An inheritable copy of the suite's own standard input, or none when it has none.
bool inheritable_stdin(UniqueHandle& copy, std::error_code& error) {
  const HANDLE own = ::GetStdHandle(STD_INPUT_HANDLE);
  if (own == nullptr || own == INVALID_HANDLE_VALUE) return true;
  HANDLE duplicate = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &duplicate, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    error = last_error();
    return false;
  }
  copy.reset(duplicate);
  return true;
}

// The attribute list that makes the child inherit exactly `handles` and nothing else the
// suite has marked inheritable (such as another child's pipe ends, made at the same time
// on another thread).
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  ~InheritedHandles() {
    if (list_) ::DeleteProcThreadAttributeList(list_);
  }

  LPPROC_THREAD_ATTRIBUTE_LIST build(std::error_code& error) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      error = last_error();
      return nullptr;
    }
    list_ = list;
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      error = last_error();
      return nullptr;
    }
    return list_;
  }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// The end of a pipe's stream as the system reports it to a reader or writer.
bool is_end_of_pipe(DWORD code) {
  return code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF || code == ERROR_NO_DATA ||
         code == ERROR_PIPE_NOT_CONNECTED;
}

// Waits for one overlapped transfer on `handle` to finish; false with the error set when
// it failed.
bool transfer(HANDLE handle, bool write, void* data, DWORD size, DWORD& done,
              std::error_code& error) {
  const UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) {
    error = last_error();
    return false;
  }
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.get();
  const BOOL started = write ? ::WriteFile(handle, data, size, nullptr, &overlapped)
                             : ::ReadFile(handle, data, size, nullptr, &overlapped);
  if ((started || ::GetLastError() == ERROR_IO_PENDING) &&
      ::GetOverlappedResult(handle, &overlapped, &done, TRUE)) {
    return true;
  }
  error = last_error();
  return false;
}

DWORD clamp_size(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
}

}  // namespace

void Pipe::close() {
  if (native_ != -1) ::CloseHandle(handle_of(native_));
  native_ = -1;
}

std::size_t Pipe::read(char* buffer, std::size_t size, std::error_code& error) {
  error.clear();
  for (;;) {
    DWORD done = 0;
    if (!transfer(handle_of(native_), false, buffer, clamp_size(size), done, error)) {
      if (is_end_of_pipe(static_cast<DWORD>(error.value()))) error.clear();
      return 0;
    }
    // A writer's empty write arrives as an empty read; only the end of the pipe is 0.
    if (done != 0 || size == 0) return done;
  }
}

void Pipe::write_all(std::string_view bytes, std::error_code& error) {
  error.clear();
  while (!bytes.empty()) {
    DWORD done = 0;
    if (!transfer(handle_of(native_), true, const_cast<char*>(bytes.data()),
                  clamp_size(bytes.size()), done, error)) {
      return;
    }
    bytes.remove_prefix(done);
  }
}

struct Child::State {
  UniqueHandle process;
  DWORD id = 0;
  std::optional<ExitStatus> status;

  // Collects the status when the process has ended; never blocks unless `block`.
  bool reap(bool block, std::error_code& error) {
    if (status) return true;
    const DWORD waited = ::WaitForSingleObject(process.get(), block ? INFINITE : 0);
    if (waited == WAIT_TIMEOUT) return false;
    DWORD code = 0;
    if (waited != WAIT_OBJECT_0 || !::GetExitCodeProcess(process.get(), &code)) {
      error = last_error();
      return false;
    }
    // Codes are 32-bit values; shown signed, 0xC0000005 is -1073741819.
    status = ExitStatus{static_cast<std::int32_t>(code)};
    return true;
  }
};

Child::Child(std::unique_ptr<State> state, Pipe in, Pipe out, Pipe err)
    : state_(std::move(state)),
      stdin_(std::move(in)),
      stdout_(std::move(out)),
      stderr_(std::move(err)) {}
Child::Child(Child&& other) noexcept = default;
Child& Child::operator=(Child&& other) noexcept = default;
Child::~Child() = default;

std::uint32_t Child::id() const {
  return state_->id;
}

std::optional<Child> Child::spawn(const SpawnRequest& request, std::error_code& error) {
  error.clear();
  const std::wstring program = win32::to_wide(request.program);
  std::vector<std::wstring> arguments;
  for (const std::string& argument : request.arguments)
    arguments.push_back(win32::to_wide(argument));
  std::optional<std::wstring> line = win32::command_line(program, arguments);
  const std::optional<std::vector<std::wstring>> entries =
      win32::apply_changes(win32::current_environment(), request.environment);
  if (!line || !entries) {
    error = std::make_error_code(std::errc::invalid_argument);
    return std::nullopt;
  }
  std::wstring environment = win32::environment_block(*entries);

  PipeEnds in, out, err;
  UniqueHandle parent_stdin;
  if (request.inherit_stdin ? !inheritable_stdin(parent_stdin, error)
                            : !make_pipe(true, in, error)) {
    return std::nullopt;
  }
  if (!make_pipe(false, out, error) || !make_pipe(false, err, error)) return std::nullopt;

  const HANDLE child_stdin = request.inherit_stdin ? parent_stdin.get() : in.theirs.get();
  std::vector<HANDLE> inherited{out.theirs.get(), err.theirs.get()};
  if (child_stdin != nullptr) inherited.push_back(child_stdin);
  for (const HANDLE handle : inherited) {
    if (!::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
      error = last_error();
      return std::nullopt;
    }
  }
  InheritedHandles handle_list(inherited);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = child_stdin;
  startup.StartupInfo.hStdOutput = out.theirs.get();
  startup.StartupInfo.hStdError = err.theirs.get();
  startup.lpAttributeList = handle_list.build(error);
  if (startup.lpAttributeList == nullptr) return std::nullopt;

  // Started by its path as given, never searched for.
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), line->data(), nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), nullptr, &startup.StartupInfo, &info)) {
    error = last_error();
    return std::nullopt;
  }
  ::CloseHandle(info.hThread);
  auto state = std::make_unique<State>();
  state->process.reset(info.hProcess);
  state->id = info.dwProcessId;
  // The child's ends close as this function returns: they now live in the child alone.
  auto pipe_of = [](UniqueHandle& ours) {
    return ours ? Pipe(reinterpret_cast<std::intptr_t>(ours.release())) : Pipe();
  };
  return Child(std::move(state), pipe_of(in.ours), pipe_of(out.ours), pipe_of(err.ours));
}

std::optional<ExitStatus> Child::try_wait(std::error_code& error) {
  error.clear();
  if (state_->reap(false, error)) return state_->status;
  return std::nullopt;
}

ExitStatus Child::wait(std::error_code& error) {
  error.clear();
  state_->reap(true, error);
  return state_->status.value_or(ExitStatus{-1});
}

void Child::kill(std::error_code& error) {
  error.clear();
  if (state_->status) return;
  if (::TerminateProcess(state_->process.get(), 1)) return;
  error = last_error();
  // A process that has ended already cannot be terminated, and needs not be.
  if (::WaitForSingleObject(state_->process.get(), 0) == WAIT_OBJECT_0) error.clear();
}

namespace {

// One overlapped read or write of `communicate` on one of the child's pipes.
struct Transfer {
  Pipe* pipe = nullptr;
  UniqueHandle event{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  OVERLAPPED overlapped{};
  bool in_flight = false;

  HANDLE handle() const { return handle_of(pipe->native()); }

  // Starts the transfer; false when the pipe has ended (or failed) at once.
  bool start(bool write, void* data, std::size_t size) {
    overlapped = OVERLAPPED{};
    overlapped.hEvent = event.get();
    const DWORD length = clamp_size(size);
    const BOOL started = write ? ::WriteFile(handle(), data, length, nullptr, &overlapped)
                               : ::ReadFile(handle(), data, length, nullptr, &overlapped);
    in_flight = started || ::GetLastError() == ERROR_IO_PENDING;
    return in_flight;
  }

  // Once the transfer has finished: true with the bytes moved, or false when the pipe has
  // ended or failed. Nothing while it is still in flight.
  std::optional<bool> finished(DWORD& done, bool block) {
    if (::GetOverlappedResult(handle(), &overlapped, &done, block)) {
      in_flight = false;
      return true;
    }
    if (::GetLastError() == ERROR_IO_INCOMPLETE) return std::nullopt;
    in_flight = false;
    return false;
  }

  // Stops a transfer still in flight and waits until the system no longer uses its
  // buffer; the bytes moved before it stopped.
  DWORD cancel() {
    DWORD done = 0;
    if (!in_flight) return done;
    ::CancelIoEx(handle(), &overlapped);
    if (!finished(done, true).value_or(false)) done = 0;
    return done;
  }
};

}  // namespace

Child::Output Child::communicate(std::optional<std::string_view> input,
                                 std::chrono::steady_clock::time_point deadline,
                                 std::chrono::milliseconds drain_after_exit) {
  using Clock = std::chrono::steady_clock;
  Output result;
  std::string_view pending = input.value_or(std::string_view{});
  if (!input) stdin_.close();
  Transfer writer, out_reader, err_reader;
  writer.pipe = &stdin_;
  out_reader.pipe = &stdout_;
  err_reader.pipe = &stderr_;
  std::vector<char> out_buffer(65536), err_buffer(65536);
  struct Reader {
    Transfer& transfer;
    std::vector<char>& buffer;
    std::string& sink;
  };
  Reader readers[] = {{out_reader, out_buffer, result.out}, {err_reader, err_buffer, result.err}};
  std::optional<Clock::time_point> stop_reading_at;

  for (;;) {
    if (!stop_reading_at) {
      std::error_code ignored;
      if (state_->reap(false, ignored)) stop_reading_at = Clock::now() + drain_after_exit;
    }
    if (stdin_.is_open() && !writer.in_flight) {
      // Write errors are ignored: the child closed its input, which is its own affair.
      if (pending.empty() ||
          !writer.start(true, const_cast<char*>(pending.data()), pending.size())) {
        stdin_.close();
      }
    }
    for (Reader& reader : readers) {
      if (reader.transfer.pipe->is_open() && !reader.transfer.in_flight &&
          !reader.transfer.start(false, reader.buffer.data(), reader.buffer.size())) {
        reader.transfer.pipe->close();  // end of stream, or a read error ends the stream
      }
    }
    if (!stdout_.is_open() && !stderr_.is_open()) break;

    const Clock::time_point limit =
        stop_reading_at ? std::min(deadline, *stop_reading_at) : deadline;
    const Clock::time_point now = Clock::now();
    if (now >= limit) {
      result.timed_out = !stop_reading_at;
      break;
    }
    HANDLE waits[4];
    DWORD count = 0;
    for (Transfer* t : {&writer, &out_reader, &err_reader})
      if (t->in_flight) waits[count++] = t->event.get();
    if (!stop_reading_at) waits[count++] = state_->process.get();
    const auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(limit - now).count();
    ::WaitForMultipleObjects(count, waits, FALSE,
                             static_cast<DWORD>(std::min<long long>(wait_ms, 60'000)));

    DWORD done = 0;
    if (writer.in_flight) {
      if (const std::optional<bool> ok = writer.finished(done, false)) {
        if (*ok)
          pending.remove_prefix(done);
        else
          pending = {};
      }
    }
    for (Reader& reader : readers) {
      if (!reader.transfer.in_flight) continue;
      if (const std::optional<bool> ok = reader.transfer.finished(done, false)) {
        if (*ok)
          reader.sink.append(reader.buffer.data(), done);
        else
          reader.transfer.pipe->close();
      }
    }
  }
  // The buffers must outlive every transfer the system still holds.
  writer.cancel();
  for (Reader& reader : readers) {
    reader.sink.append(reader.buffer.data(), reader.transfer.cancel());
  }
  stdin_.close();
  return result;
}

}  // namespace platform
