#include <windows.h>
// after windows.h
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "canal/frame.hpp"
#include "canal/pipe.hpp"
#include "canal/pipe_name.hpp"
#include "canal/pipe_stream.hpp"
#include "guard/channel_handler.hpp"
#include "guard/channel_server.hpp"
#include "guard/failure_text.hpp"
#include "guard/held_back_alarm.hpp"
#include "sys/error_text.hpp"
#include "sys/thread.hpp"
#include "sys/utf.hpp"

namespace quorv::guard {
namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kPipeBufferBytes = 65536;
constexpr DWORD kRetryPauseMs = 2000;
constexpr DWORD kNoAlarmStepMs = 1000;
constexpr DWORD kIdleSpellMs = 30000;
constexpr std::chrono::milliseconds kIdleSpell{kIdleSpellMs};
constexpr std::chrono::milliseconds kLastReplyGrace{500};
constexpr const wchar_t* kConsoleProgramNames[] = {L"Quorvane.exe", L"quorv-app.exe"};

std::optional<std::filesystem::path> own_program_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

// The console beside the guard, found once: a console installed later is
// recognised only after the guard restarts.
std::optional<std::string> find_console(const std::optional<std::filesystem::path>& own) {
  if (!own || !own->has_parent_path()) return std::nullopt;
  for (const wchar_t* name : kConsoleProgramNames) {
    const std::filesystem::path candidate = own->parent_path() / name;
    if (GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) return sys::narrow(candidate.native());
  }
  return std::nullopt;
}

// Instances are made as callers come, each served by a thread of its own, so
// that a few always wait free: whatever else holds the pipe, the console
// finds one. One made for a crowd stays until it has waited idle for a spell,
// so a crowd that keeps coming back finds room without taking the last free
// ones. Unknown callers are served a few at a time; one more is let go at
// once, so it holds an instance for no longer than it takes to know it.
constexpr DWORD kMaxInstances = 64;
constexpr int kFreeInstances = 2;
constexpr int kUnknownVisits = 16;
constexpr std::size_t kLaneStack = 2 * 1024 * 1024;  // as the thread "quorv-canal"

// One instance of the pipe. Only the first may be the name's first instance:
// whoever else serves this name keeps us from serving beside it.
std::expected<canal::PipeHandle, canal::ChannelError> create_instance(const std::wstring& name, bool first) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kChannelSddl, SDDL_REVISION_1, &descriptor, nullptr))
    return std::unexpected(canal::ChannelError::refused(sys::system_message(GetLastError())));
  const std::unique_ptr<void, HLOCAL (*)(HLOCAL)> descriptor_owner(descriptor, &LocalFree);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};

  const DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  HANDLE raw = CreateNamedPipeW(name.c_str(), open_mode,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                kMaxInstances, kPipeBufferBytes, kPipeBufferBytes, 0, &attributes);
  if (raw == INVALID_HANDLE_VALUE)
    return std::unexpected(
        canal::ChannelError::refused("creation du canal refusee (code " + std::to_string(GetLastError()) + ")"));
  return canal::PipeHandle{sys::Handle(raw), true};
}

enum class Waited : std::uint8_t {
  Client,
  Left,                // `may_leave` let the instance go
  ClientWhileLeaving,  // it had let it go, but a client came in the meantime
};

// Waits for a client on an instance that has none, calling `ring` each time
// the alarm wakes this wait (every second when there is no alarm). An
// instance made for a crowd asks `may_leave` after each idle spell, and stops
// waiting when it says yes.
std::expected<Waited, canal::ChannelError> wait_for_client(const canal::PipeHandle& pipe, HANDLE alarm,
                                                           const std::function<void()>& ring,
                                                           const std::function<bool()>& may_leave) {
  sys::Handle connected(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!connected) return std::unexpected(canal::ChannelError::refused(sys::system_message(GetLastError())));
  OVERLAPPED overlapped{};
  overlapped.hEvent = connected.get();
  DWORD code = ERROR_SUCCESS;
  bool leaving = false;
  if (!ConnectNamedPipe(pipe.handle.get(), &overlapped)) {
    code = GetLastError();
    if (code == ERROR_IO_PENDING) {
      const HANDLE waits[] = {connected.get(), alarm};
      const DWORD count = alarm ? 2 : 1;
      const DWORD step = alarm ? (may_leave ? kIdleSpellMs : INFINITE) : kNoAlarmStepMs;
      auto idle_since = Clock::now();
      for (;;) {
        const DWORD woke = WaitForMultipleObjects(count, waits, FALSE, step);
        // Connected, or the wait failed: the overlapped result tells which.
        if (woke != WAIT_OBJECT_0 + 1 && woke != WAIT_TIMEOUT) break;
        if (woke == WAIT_OBJECT_0 + 1 || !alarm) ring();
        if (woke == WAIT_TIMEOUT && may_leave && Clock::now() - idle_since >= kIdleSpell) {
          idle_since = Clock::now();
          if (may_leave()) {
            leaving = true;
            CancelIoEx(pipe.handle.get(), &overlapped);
            break;
          }
        }
      }
      DWORD ignored = 0;
      code = GetOverlappedResult(pipe.handle.get(), &overlapped, &ignored, TRUE) ? ERROR_SUCCESS : GetLastError();
      if (leaving && code == ERROR_OPERATION_ABORTED) return Waited::Left;
    }
  }
  if (code != ERROR_SUCCESS && code != ERROR_PIPE_CONNECTED) {
    if (leaving) return Waited::Left;
    return std::unexpected(canal::ChannelError::refused(sys::system_message(code)));
  }
  return leaving ? Waited::ClientWhileLeaving : Waited::Client;
}

CallerClass identify(const canal::PipeHandle& pipe, const std::optional<std::string>& console,
                     const std::optional<std::string>& own) {
  CallerFacts facts;
  facts.pid = canal::pipe_client_pid(pipe);
  if (facts.pid) facts.image_path = canal::peer_image_path(*facts.pid);
  facts.console_path = console;
  facts.own_path = own;
  return classify_caller(facts);
}

enum class VisitEnd : std::uint8_t { Ended, Silent };

// Answers the requests of one visit within its bound; `answer` gives none
// when the visit must end without a reply. Says whether the caller's silence
// ended it.
template <class Answer>
VisitEnd serve_requests(const canal::PipeHandle& pipe, VisitBound bound, Answer&& answer) {
  canal::PipeStream stream(pipe);
  const auto visit_end = bound.total ? std::optional(Clock::now() + *bound.total) : std::nullopt;
  stream.set_deadline(visit_end);
  std::optional<Clock::time_point> silence_end;
  // Each read of a request and each write of a reply has until the visit's
  // end, or sooner the end of the silence allowed from its start.
  const auto next_step = [&] {
    if (!bound.silence) return;
    silence_end = Clock::now() + *bound.silence;
    stream.set_deadline(visit_end ? std::min(*visit_end, *silence_end) : *silence_end);
  };
  const auto failed = [&] { return silence_end && Clock::now() >= *silence_end ? VisitEnd::Silent : VisitEnd::Ended; };
  for (std::size_t exchanges = 0; !bound.exchanges || exchanges < *bound.exchanges; ++exchanges) {
    next_step();
    auto body = canal::read_frame(stream);
    if (!body) return failed();
    auto reply = answer(*body);
    if (!reply) return VisitEnd::Ended;
    next_step();
    if (!canal::write_frame(stream, *reply)) return failed();
  }
  // Disconnecting drops what the caller has not read yet: give it a moment to
  // take the last reply and leave; anything it says more ends the visit too.
  stream.set_deadline(std::min(*visit_end, Clock::now() + kLastReplyGrace));
  char ignored = 0;
  (void)stream.read_some(std::span(&ignored, 1));
  return VisitEnd::Ended;
}

// What the instances' threads share. The handler's calls on a connection's
// start and end are taken one at a time; the console's and the probe's visits
// are too, as on a single instance (one that comes meanwhile is told the pipe
// is busy), while unknown callers, who read no snapshot and deposit nothing,
// are served beside them.
struct Lanes {
  Lanes(std::wstring pipe_name, std::optional<std::filesystem::path> own_path, ChannelHandler channel_handler)
      : name(std::move(pipe_name)),
        console(find_console(own_path)),
        own(own_path ? std::optional(sys::narrow(own_path->native())) : std::nullopt),
        handler(std::move(channel_handler)) {}

  std::wstring name;
  std::optional<std::string> console;
  std::optional<std::string> own;
  ChannelHandler handler;
  std::mutex handler_calls;
  std::mutex known_visits;
  std::atomic<int> unknown_visits{0};
  HeldBackAlarm held_back_alarm;
  std::mutex counts;
  int lanes = 0;           // instances made or being made
  int free_instances = 0;  // of those, the ones without a client

  // Every call that may hold a count back goes through here, so the alarm is
  // always set for what the handler holds back after it.
  template <class Call>
  void call_handler(Call&& call) {
    std::scoped_lock lock(handler_calls);
    call(handler);
    held_back_alarm.set(handler.next_held_back_report(), Clock::now());
  }

  // Counts held back for a minute that has ended are reported while the
  // pipe waits, not only when the next occurrence comes.
  void held_back_due() {
    call_handler([](ChannelHandler& h) { h.report_held_back(Clock::now()); });
  }

  void report(const canal::ChannelError& error) {
    call_handler([&error](ChannelHandler& h) { h.pipe_unavailable(error, Clock::now()); });
  }

  void unavailable(const canal::ChannelError& error) {
    report(error);
    Sleep(kRetryPauseMs);
  }

  void start_lane();

  // A client took an instance: another is made while too few wait free.
  void client_came() {
    bool more = false;
    {
      std::scoped_lock lock(counts);
      --free_instances;
      more = free_instances < kFreeInstances && lanes < static_cast<int>(kMaxInstances);
      if (more) {
        ++lanes;
        ++free_instances;
      }
    }
    if (more) start_lane();
  }

  // The visit ended: the instance waits free again.
  void client_left() {
    std::scoped_lock lock(counts);
    ++free_instances;
  }

  // After an idle spell, an instance goes when more than enough others wait free.
  bool may_leave() {
    std::scoped_lock lock(counts);
    if (free_instances <= kFreeInstances) return false;
    --lanes;
    --free_instances;
    return true;
  }

  // An instance let go that a client took before it went.
  void stays_after_all() {
    std::scoped_lock lock(counts);
    ++lanes;
    ++free_instances;
  }
};

// The visit of a second known caller while another's lasts: it is told that
// the pipe is busy, as it was when the pipe had one instance.
void tell_busy(const canal::PipeHandle& pipe) {
  serve_requests(pipe, kBusyVisit, [](std::string_view) { return std::optional(std::string(canal::kBusyReplyBody)); });
}

// An unknown caller's place among the few served at once, if one is left.
class UnknownVisit {
 public:
  explicit UnknownVisit(std::atomic<int>& visits) : visits_(visits), room_(visits.fetch_add(1) < kUnknownVisits) {}
  ~UnknownVisit() { visits_.fetch_sub(1); }
  UnknownVisit(const UnknownVisit&) = delete;
  UnknownVisit& operator=(const UnknownVisit&) = delete;
  [[nodiscard]] bool room() const { return room_; }

 private:
  std::atomic<int>& visits_;
  bool room_;
};

// Waits, without end, until a silent caller says something again or its
// connection ends. What it says is not read as a request: the caller links anew.
bool speaks_again(const canal::PipeHandle& pipe) {
  canal::PipeStream stream(pipe);
  char first = 0;
  return stream.read_some(std::span(&first, 1)).has_value();
}

// One visit on a connected instance, which ends disconnected.
void serve_visit(Lanes& lanes, const canal::PipeHandle& pipe) {
  const CallerClass caller = identify(pipe, lanes.console, lanes.own);
  const auto serve = [&] {
    return serve_requests(pipe, visit_bound(caller),
                          [&](std::string_view body) { return lanes.handler.reply_to(body, caller, Clock::now()); });
  };
  if (caller == CallerClass::Unknown) {
    // Noted whether it is served or let go at once.
    lanes.call_handler([](ChannelHandler& h) { h.connection_started(CallerClass::Unknown, Clock::now()); });
    if (const UnknownVisit visit(lanes.unknown_visits); visit.room()) serve();
    DisconnectNamedPipe(pipe.handle.get());
    return;
  }
  std::unique_lock known(lanes.known_visits, std::try_to_lock);
  if (!known) {
    tell_busy(pipe);
    DisconnectNamedPipe(pipe.handle.get());
    return;
  }
  lanes.call_handler([caller](ChannelHandler& h) { h.connection_started(caller, Clock::now()); });
  bool watched = false;
  if (serve() == VisitEnd::Silent)
    lanes.call_handler([&watched](ChannelHandler& h) { watched = h.console_fell_silent(); });
  if (watched) {
    // Disconnecting would drop the replies it has not read yet, such as the
    // one to a distress press, which it would then send again when it wakes.
    known.unlock();
    const bool spoke = speaks_again(pipe);
    DisconnectNamedPipe(pipe.handle.get());
    lanes.call_handler([spoke](ChannelHandler& h) { spoke ? h.silent_console_spoke() : h.silent_console_left(); });
    return;
  }
  DisconnectNamedPipe(pipe.handle.get());
  lanes.call_handler([caller](ChannelHandler& h) { h.connection_ended(caller); });
}

// Serves one instance until it has waited idle while enough others wait free
// (for ever when `stays`). A failure while serving (a broken slot among them)
// ends the connection, not the instance: it is reported and the instance made
// again.
void serve_lane(Lanes& lanes, std::optional<canal::PipeHandle> pipe, bool stays) {
  const std::function<bool()> may_leave = stays ? std::function<bool()>() : [&lanes] { return lanes.may_leave(); };
  for (;;) {
    bool came = false;
    try {
      if (!pipe) {
        auto made = create_instance(lanes.name, /*first=*/false);
        if (!made) {
          lanes.unavailable(made.error());
          continue;
        }
        pipe = std::move(*made);
      }
      auto connected = wait_for_client(
          *pipe, lanes.held_back_alarm.handle(), [&lanes] { lanes.held_back_due(); }, may_leave);
      if (!connected) {
        canal::close_pipe(std::move(*pipe));
        pipe.reset();
        lanes.unavailable(connected.error());
        continue;
      }
      if (*connected == Waited::Left) {
        canal::close_pipe(std::move(*pipe));
        return;
      }
      if (*connected == Waited::ClientWhileLeaving) lanes.stays_after_all();
      came = true;
      lanes.client_came();
      serve_visit(lanes, *pipe);
    } catch (...) {
      if (pipe) canal::close_pipe(std::move(*pipe));
      pipe.reset();
      lanes.report(canal::ChannelError::refused("fil du canal : " + failure_text(std::current_exception())));
    }
    if (came) lanes.client_left();
  }
}

void Lanes::start_lane() {
  // `this` outlives every lane: serve_channel never returns.
  auto started = sys::start_named_thread("quorv-canal-instance", kLaneStack,
                                         [this] { serve_lane(*this, std::nullopt, /*stays=*/false); });
  if (started) return;
  {
    std::scoped_lock lock(counts);
    --lanes;
    --free_instances;
  }
  report(canal::ChannelError::refused("fil du canal : " + sys::system_message(started.error())));
}

}  // namespace

void serve_channel(std::shared_ptr<canal::SharedState> shared, std::shared_ptr<canal::ChannelStatus> status) {
  Lanes lanes(sys::widen(canal::pipe_name()), own_program_path(), ChannelHandler(std::move(shared), std::move(status)));
  if (!lanes.console) lanes.handler.no_console_found();

  // The name's first instance, before any other is made beside it.
  std::optional<canal::PipeHandle> first;
  while (!first) {
    auto made = create_instance(lanes.name, /*first=*/true);
    if (made)
      first = std::move(*made);
    else
      lanes.unavailable(made.error());
  }
  {
    std::scoped_lock lock(lanes.counts);
    lanes.lanes = kFreeInstances;
    lanes.free_instances = kFreeInstances;
  }
  for (int n = 1; n < kFreeInstances; ++n) lanes.start_lane();
  serve_lane(lanes, std::move(first), /*stays=*/true);
  std::unreachable();
}

}  // namespace quorv::guard
