#include <windows.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <vector>

#include "command_line.hpp"
#include "environment_block.hpp"
#include "handle.hpp"
#include "platform/child_primitives.hpp"
#include "start_attempts.hpp"
#include "wide_text.hpp"

namespace platform {
namespace {

using win32::last_error;
using win32::UniqueHandle;

// The calls that start a child, each named in the error of its failure: a start can fail
// at any of them, and the system's error alone does not say where.
const SystemCallCategory kCreateNamedPipe{"CreateNamedPipeW"};
const SystemCallCategory kOpenPipeEnd{"CreateFileW"};
const SystemCallCategory kDuplicateHandle{"DuplicateHandle"};
const SystemCallCategory kSetHandleInformation{"SetHandleInformation"};
const SystemCallCategory kInitializeAttributes{"InitializeProcThreadAttributeList"};
const SystemCallCategory kUpdateAttribute{"UpdateProcThreadAttribute"};
const SystemCallCategory kCreateProcess{"CreateProcessW"};
const SystemCallCategory kCreateJob{"CreateJobObjectW"};
const SystemCallCategory kSetJobLimits{"SetInformationJobObject"};
const SystemCallCategory kAssignToJob{"AssignProcessToJobObject"};
const SystemCallCategory kResumeThread{"ResumeThread"};

// A handle is an opaque value that is never dereferenced, so the cast from the integer
// that carries it costs no optimisation.
HANDLE handle_of(std::intptr_t native) {
  return reinterpret_cast<HANDLE>(native);  // NOLINT(performance-no-int-to-ptr)
}

// The suite's end is overlapped, so one thread can wait on several pipes and the process
// at once; the child's end is an ordinary synchronous handle.
struct PipeEnds {
  UniqueHandle ours;
  UniqueHandle theirs;
};

// Which way the child's end of a pipe carries bytes.
enum class ChildEnd { reads, writes };

// A named pipe that only this process can connect to first: the name is unique and the
// one instance is taken by the child's end before the function returns. Neither end is
// inheritable yet.
Result<PipeEnds> make_pipe(ChildEnd child_end) {
  const bool child_reads = child_end == ChildEnd::reads;
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0;; ++attempt) {
    const std::wstring name = L"\\\\.\\pipe\\suite-" + std::to_wstring(::GetCurrentProcessId()) +
                              L"-" + std::to_wstring(counter++) + L"-" +
                              std::to_wstring(::GetTickCount64());
    const DWORD direction = child_reads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND;
    const HANDLE ours = ::CreateNamedPipeW(
        name.c_str(), direction | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536,
        65536, 0, nullptr);
    if (ours == INVALID_HANDLE_VALUE) {
      // Another process holds the name: take the next one.
      if (::GetLastError() == ERROR_ACCESS_DENIED && attempt < 10) continue;
      return last_error(kCreateNamedPipe);
    }
    PipeEnds ends;
    ends.ours.reset(ours);
    // The child may query and set its own end's state as well as read or write it.
    const DWORD access =
        child_reads ? GENERIC_READ | FILE_WRITE_ATTRIBUTES : GENERIC_WRITE | FILE_READ_ATTRIBUTES;
    const HANDLE theirs =
        ::CreateFileW(name.c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (theirs == INVALID_HANDLE_VALUE) return last_error(kOpenPipeEnd);
    ends.theirs.reset(theirs);
    return ends;
  }
}

// An inheritable copy of the suite's own standard input, or an empty handle when it has
// none.
Result<UniqueHandle> inheritable_stdin() {
  const HANDLE own = ::GetStdHandle(STD_INPUT_HANDLE);
  if (own == nullptr || own == INVALID_HANDLE_VALUE) return UniqueHandle();
  HANDLE duplicate = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &duplicate, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return last_error(kDuplicateHandle);
  }
  return UniqueHandle(duplicate);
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

  // The list, which lives as long as this object.
  Result<LPPROC_THREAD_ATTRIBUTE_LIST> build() {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size))
      return last_error(kInitializeAttributes);
    list_ = list;
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return last_error(kUpdateAttribute);
    }
    return list_;
  }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// What CreateProcessW takes: the program's path, the command line that carries its
// arguments, and the environment block.
struct LaunchText {
  std::wstring program;
  std::wstring command_line;
  std::wstring environment;
};

// The texts that start `request`; invalid_argument when an argument or an environment
// change cannot be carried (a NUL inside, a name that is empty or holds '=').
Result<LaunchText> launch_text(const SpawnRequest& request) {
  LaunchText text;
  text.program = win32::to_wide(request.program);
  std::vector<std::wstring> arguments;
  for (const std::string& argument : request.arguments)
    arguments.push_back(win32::to_wide(argument));
  std::optional<std::wstring> line = win32::command_line(text.program, arguments);
  const std::optional<std::vector<std::wstring>> entries =
      win32::apply_changes(win32::current_environment(), request.environment);
  if (!line || !entries) return std::make_error_code(std::errc::invalid_argument);
  text.command_line = std::move(*line);
  text.environment = win32::environment_block(*entries);
  return text;
}

// The child's three standard streams as both sides hold them: the pipes, and the copy of
// the suite's own input when the child inherits that instead of a pipe.
struct ChildStreams {
  PipeEnds in, out, err;
  UniqueHandle parent_stdin;

  // The child's standard input: the pipe's end or the inherited copy, whichever is open
  // (none when the suite has no input of its own to pass on).
  HANDLE child_stdin() const { return parent_stdin ? parent_stdin.get() : in.theirs.get(); }

  // Closes the child's ends once it has started and holds its own: where the list of
  // inherited handles is not honoured (Wine), a child started meanwhile on another thread
  // would inherit them as long as they are open here.
  void close_child_ends() {
    for (UniqueHandle* theirs : {&in.theirs, &out.theirs, &err.theirs, &parent_stdin})
      theirs->reset();
  }
};

// Opens the streams `request` asks for: stdin on a new pipe or a copy of the suite's own,
// stdout and stderr on new pipes. What was opened before a failure is closed again.
Result<ChildStreams> open_streams(const SpawnRequest& request) {
  ChildStreams streams;
  if (request.inherit_stdin) {
    Result<UniqueHandle> copy = inheritable_stdin();
    if (!copy) return copy.error();
    streams.parent_stdin = std::move(copy).value();
  } else {
    Result<PipeEnds> in = make_pipe(ChildEnd::reads);
    if (!in) return in.error();
    streams.in = std::move(in).value();
  }
  for (PipeEnds* ends : {&streams.out, &streams.err}) {
    Result<PipeEnds> made = make_pipe(ChildEnd::writes);
    if (!made) return made.error();
    *ends = std::move(made).value();
  }
  return streams;
}

// Marks each handle inheritable; the error of the first that cannot be.
Result<void> mark_inheritable(const std::vector<HANDLE>& handles) {
  for (const HANDLE handle : handles) {
    if (!::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
      return last_error(kSetHandleInformation);
    }
  }
  return {};
}

// A started process whose only thread has not run yet.
struct SuspendedProcess {
  UniqueHandle process;
  UniqueHandle thread;
  DWORD id = 0;
};

// Starts the program suspended, so that it runs only once it is inside its job and
// anything it starts is in the job too, with the child's ends of `streams` as its
// standard streams and no other handle inherited. Started by its path as given, never
// searched for.
Result<SuspendedProcess> start_suspended(LaunchText& text, const ChildStreams& streams) {
  const HANDLE child_stdin = streams.child_stdin();
  std::vector<HANDLE> inherited{streams.out.theirs.get(), streams.err.theirs.get()};
  if (child_stdin != nullptr) inherited.push_back(child_stdin);
  if (const Result<void> marked = mark_inheritable(inherited); !marked) return marked.error();
  InheritedHandles handle_list(inherited);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = child_stdin;
  startup.StartupInfo.hStdOutput = streams.out.theirs.get();
  startup.StartupInfo.hStdError = streams.err.theirs.get();
  const Result<LPPROC_THREAD_ATTRIBUTE_LIST> list = handle_list.build();
  if (!list) return list.error();
  startup.lpAttributeList = list.value();
  PROCESS_INFORMATION info{};
  // A process lost while being set up never ran and holds nothing: the same handles and
  // texts start the next attempt.
  const bool started = win32::start_with_attempts([&] {
    return ::CreateProcessW(
        text.program.c_str(), text.command_line.data(), nullptr, nullptr, TRUE,
        EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED,
        text.environment.data(), nullptr, &startup.StartupInfo, &info);
  });
  if (!started) return last_error(kCreateProcess);
  return SuspendedProcess{UniqueHandle(info.hProcess), UniqueHandle(info.hThread),
                          info.dwProcessId};
}

// The suite's end of a pipe as a Pipe, which then owns it; an empty Pipe for none (the
// input of a child that inherits the suite's own).
Pipe suite_end(UniqueHandle& ours) {
  return ours ? Pipe(reinterpret_cast<std::intptr_t>(ours.release())) : Pipe();
}

// The end of a pipe's stream as the system reports it to a reader or writer.
bool is_end_of_pipe(DWORD code) {
  return code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF || code == ERROR_NO_DATA ||
         code == ERROR_PIPE_NOT_CONNECTED;
}

// Which way a transfer on a pipe moves bytes, seen from the suite.
enum class Direction { read, write };

// Starts one overlapped read into or write from `data` on `handle`; true when it has
// finished already or is under way, false with the system's last error set otherwise.
bool begin_transfer(HANDLE handle, Direction direction, void* data, DWORD size,
                    OVERLAPPED& overlapped) {
  const BOOL started = direction == Direction::write
                           ? ::WriteFile(handle, data, size, nullptr, &overlapped)
                           : ::ReadFile(handle, data, size, nullptr, &overlapped);
  return started || ::GetLastError() == ERROR_IO_PENDING;
}

// Waits for one overlapped transfer on `handle` to finish: the bytes it moved.
Result<DWORD> transfer(HANDLE handle, Direction direction, void* data, DWORD size) {
  const UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return last_error();
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.get();
  DWORD done = 0;
  if (begin_transfer(handle, direction, data, size, overlapped) &&
      ::GetOverlappedResult(handle, &overlapped, &done, TRUE)) {
    return done;
  }
  return last_error();
}

DWORD clamp_size(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
}

}  // namespace

void Pipe::close() {
  if (native_ != -1) ::CloseHandle(handle_of(native_));
  native_ = -1;
}

Result<std::size_t> Pipe::read(char* buffer, std::size_t size) {
  for (;;) {
    const Result<DWORD> done =
        transfer(handle_of(native_), Direction::read, buffer, clamp_size(size));
    if (!done) {
      // The end of the pipe is the end of the stream, not an error.
      if (is_end_of_pipe(static_cast<DWORD>(done.error().value()))) return std::size_t{0};
      return done.error();
    }
    // A writer's empty write arrives as an empty read; only the end of the pipe is 0.
    if (done.value() != 0 || size == 0) return std::size_t{done.value()};
  }
}

Result<void> Pipe::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const Result<DWORD> done = transfer(handle_of(native_), Direction::write,
                                        const_cast<char*>(bytes.data()), clamp_size(bytes.size()));
    if (!done) return done.error();
    bytes.remove_prefix(done.value());
  }
  return {};
}

namespace detail {

// The child runs in a job of its own, which ends with the last handle to it: a suite
// ended outright takes its tools with it.
struct ChildState {
  UniqueHandle process;
  UniqueHandle job;
  DWORD id = 0;
  std::optional<ExitStatus> status{};  // once the process has been seen to end
};

namespace {

// The longest the suite waits for an ended job's processes to be gone, so that the
// files they held can be removed.
constexpr DWORD kJobEndWaitMs = 5000;

bool job_is_empty(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  return !::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                      sizeof accounting, nullptr) ||
         accounting.ActiveProcesses == 0;
}

Result<UniqueHandle> make_job() {
  UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));  // not inheritable
  if (!job) return last_error(kCreateJob);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
    return last_error(kSetJobLimits);
  }
  return job;
}

// Takes the suspended process into `job` and into the registry, then lets it run. On
// failure the state's deleter has ended the process, which never ran.
Result<OwnedChildState> run_in_job(SuspendedProcess started, UniqueHandle job) {
  OwnedChildState state(new ChildState{
      .process = std::move(started.process), .job = std::move(job), .id = started.id});
  if (!::AssignProcessToJobObject(state->job.get(), state->process.get())) {
    const std::error_code error = last_error(kAssignToJob);
    ::TerminateProcess(state->process.get(), 1);
    return error;
  }
  if (const Result<void> registered = register_group(registry_key(*state)); !registered)
    return registered.error();
  if (::ResumeThread(started.thread.get()) == static_cast<DWORD>(-1))
    return last_error(kResumeThread);
  return state;
}

}  // namespace

std::intptr_t registry_key(const ChildState& state) {
  return reinterpret_cast<std::intptr_t>(state.job.get());
}

void end_group_by_key(std::intptr_t key) noexcept {
  ::TerminateJobObject(handle_of(key), 1);
}

void ChildStateDeleter::operator()(ChildState* state) const noexcept {
  // Waited for below whether or not the job could be ended.
  (void)end_group(*state);
  unregister_group(registry_key(*state));
  const ULONGLONG give_up_at = ::GetTickCount64() + kJobEndWaitMs;
  while (!job_is_empty(state->job.get()) && ::GetTickCount64() < give_up_at)
    ::Sleep(1);
  delete state;
}

Result<StartedChild> start_child(const SpawnRequest& request) {
  Result<LaunchText> text = launch_text(request);
  if (!text) return text.error();
  // Made first: the time between marking the child's ends inheritable and starting the
  // child stays as short as it can be.
  Result<UniqueHandle> job = make_job();
  if (!job) return job.error();
  Result<ChildStreams> opened = open_streams(request);
  if (!opened) return opened.error();
  ChildStreams& streams = opened.value();
  Result<SuspendedProcess> started = start_suspended(text.value(), streams);
  streams.close_child_ends();
  if (!started) return started.error();
  Result<OwnedChildState> state = run_in_job(std::move(started).value(), std::move(job).value());
  if (!state) return state.error();
  return StartedChild{.state = std::move(state).value(),
                      .in = suite_end(streams.in.ours),
                      .out = suite_end(streams.out.ours),
                      .err = suite_end(streams.err.ours)};
}

std::uint32_t process_id(const ChildState& state) {
  return state.id;
}

Result<std::optional<ExitStatus>> look_for_exit(ChildState& state, Wait wait) {
  if (state.status) return state.status;
  const DWORD waited =
      ::WaitForSingleObject(state.process.get(), wait == Wait::block ? INFINITE : 0);
  if (waited == WAIT_TIMEOUT) return std::optional<ExitStatus>();  // still running
  DWORD code = 0;
  if (waited != WAIT_OBJECT_0 || !::GetExitCodeProcess(state.process.get(), &code))
    return last_error();
  // Codes are 32-bit values; shown signed, 0xC0000005 is -1073741819.
  state.status = ExitStatus{static_cast<std::int32_t>(code)};
  return state.status;
}

Result<void> end_group(ChildState& state) {
  const std::error_code job_error =
      ::TerminateJobObject(state.job.get(), 1) ? std::error_code() : last_error();
  // The child itself by its own handle too: Wine can miss a process its job has just taken.
  if (::TerminateProcess(state.process.get(), 1)) {
    if (job_error) return job_error;
    return {};
  }
  if (job_error) return job_error;
  // A process that has ended already cannot be terminated, and needs not be.
  if (::WaitForSingleObject(state.process.get(), 0) != WAIT_OBJECT_0) return last_error();
  return {};
}

namespace {

// One overlapped read or write on one of the child's pipes.
struct Transfer {
  Pipe* pipe = nullptr;
  UniqueHandle event{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  OVERLAPPED overlapped{};
  bool in_flight = false;

  HANDLE handle() const { return handle_of(pipe->native()); }

  // Starts the transfer; false when the pipe has ended (or failed) at once.
  bool start(Direction direction, void* data, std::size_t size) {
    overlapped = OVERLAPPED{};
    overlapped.hEvent = event.get();
    in_flight = begin_transfer(handle(), direction, data, clamp_size(size), overlapped);
    return in_flight;
  }

  // Once the transfer has finished: the bytes moved, or the error with which the pipe
  // ended or failed. Nothing while it is still in flight (only with Wait::look).
  std::optional<Result<DWORD>> finished(Wait wait) {
    DWORD done = 0;
    if (::GetOverlappedResult(handle(), &overlapped, &done, wait == Wait::block ? TRUE : FALSE)) {
      in_flight = false;
      return Result<DWORD>(done);
    }
    if (::GetLastError() == ERROR_IO_INCOMPLETE) return std::nullopt;
    in_flight = false;
    return Result<DWORD>(last_error());
  }

  // Stops a transfer still in flight and waits until the system no longer uses its
  // buffer; the bytes moved before it stopped.
  DWORD cancel() {
    if (!in_flight) return 0;
    ::CancelIoEx(handle(), &overlapped);
    const std::optional<Result<DWORD>> moved = finished(Wait::block);
    return moved && *moved ? moved->value() : 0;
  }
};

// A read of one output pipe into its own buffer, appended to its text when it finishes.
struct Reader {
  Transfer transfer;
  std::vector<char> buffer = std::vector<char>(65536);
  BoundedText* sink = nullptr;
};

}  // namespace

struct ExchangeWaiter::Transfers {
  Exchange& exchange;
  ChildState& state;
  Transfer writer{};
  Reader readers[2]{};
};

ExchangeWaiter::ExchangeWaiter(Exchange& exchange, ChildState& state)
    : transfers_(new Transfers{.exchange = exchange, .state = state}) {
  transfers_->writer.pipe = &exchange.in;
  transfers_->readers[0].transfer.pipe = &exchange.out;
  transfers_->readers[0].sink = &exchange.out_text;
  transfers_->readers[1].transfer.pipe = &exchange.err;
  transfers_->readers[1].sink = &exchange.err_text;
}

// The buffers must outlive every transfer the system still holds.
ExchangeWaiter::~ExchangeWaiter() {
  transfers_->writer.cancel();
  for (Reader& reader : transfers_->readers)
    reader.sink->append(reader.buffer.data(), reader.transfer.cancel());
}

void ExchangeWaiter::step(bool watch_exit, std::chrono::steady_clock::time_point until) {
  Exchange& x = transfers_->exchange;
  Transfer& writer = transfers_->writer;
  if (x.in.is_open() && !writer.in_flight) {
    // Write errors are ignored: the child closed its input, which is its own affair.
    if (x.pending.empty() ||
        !writer.start(Direction::write, const_cast<char*>(x.pending.data()), x.pending.size())) {
      x.in.close();
      x.pending = {};
    }
  }
  for (Reader& reader : transfers_->readers) {
    if (reader.transfer.pipe->is_open() && !reader.transfer.in_flight &&
        !reader.transfer.start(Direction::read, reader.buffer.data(), reader.buffer.size())) {
      reader.transfer.pipe->close();  // end of stream, or a read error ends the stream
    }
  }

  HANDLE waits[4];
  DWORD count = 0;
  if (writer.in_flight) waits[count++] = writer.event.get();
  for (Reader& reader : transfers_->readers)
    if (reader.transfer.in_flight) waits[count++] = reader.transfer.event.get();
  if (watch_exit) waits[count++] = transfers_->state.process.get();
  if (count == 0) return;
  const auto wait_ms =
      std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
          .count();
  ::WaitForMultipleObjects(count, waits, FALSE,
                           static_cast<DWORD>(std::clamp<long long>(wait_ms, 0, 60'000)));

  if (writer.in_flight) {
    if (const std::optional<Result<DWORD>> written = writer.finished(Wait::look)) {
      if (*written)
        x.pending.remove_prefix(written->value());
      else
        x.pending = {};
    }
  }
  for (Reader& reader : transfers_->readers) {
    if (!reader.transfer.in_flight) continue;
    if (const std::optional<Result<DWORD>> read = reader.transfer.finished(Wait::look)) {
      if (*read)
        reader.sink->append(reader.buffer.data(), read->value());
      else
        reader.transfer.pipe->close();
    }
  }
}

}  // namespace detail
}  // namespace platform
