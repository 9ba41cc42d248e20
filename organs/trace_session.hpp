#pragma once
// The guard's own real-time kernel trace session: what a start returns, how a
// start fails, and the start procedure with its one retry.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "organs/trace_callbacks.hpp"
#include "organs/trace_event.hpp"

namespace quorv::organs {

inline constexpr std::string_view TRACE_SESSION_NAME = "Quorvane-Processus";
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorAlreadyExists = 183;

struct TraceStartFailure {
  enum class Kind : std::uint8_t { AccessDenied, Failed } kind = Kind::Failed;
  std::uint32_t code = 0;   // the system's error code
  std::string description;  // for Failed
};

// Access denied is its own kind; every other code is a described failure.
TraceStartFailure trace_start_failure(std::uint32_t code, std::string description);

// The running session and its consumer; destroying it stops the session and
// waits for the consumer thread to end.
class RunningTrace {
 public:
  virtual ~RunningTrace() = default;
};

struct TraceSession {
  std::shared_ptr<TraceChannel> receiver;
  std::shared_ptr<TraceSink> sink;
  std::unique_ptr<RunningTrace> trace;

  TraceSession() = default;
  TraceSession(TraceSession &&) = default;
  TraceSession &operator=(TraceSession &&) = default;
  // The session ends first; then the receiving end goes, and later posts count
  // as dropped.
  ~TraceSession() {
    trace.reset();
    if (receiver) receiver->close();
  }
};

// What the start procedure asks of the system.
class TraceControl {
 public:
  virtual ~TraceControl() = default;
  // True when a session of the guard's name was stopped.
  virtual bool stop_session() = 0;
  virtual std::expected<TraceSession, TraceStartFailure> start_session(
      std::shared_ptr<const TraceWatchList> watched) = 0;
};

// Stops a session left by an earlier run, starts, and after an "already
// exists" failure stops and starts once more. The failure is the text the
// start-up diagnostic shows.
std::expected<TraceSession, std::string> start_kernel_trace(TraceControl &control,
                                                            std::shared_ptr<const TraceWatchList> watched);

// The system's session control (Windows only).
std::unique_ptr<TraceControl> system_trace_control();

}  // namespace quorv::organs
