#pragma once
// The records the kernel trace callbacks post for the substrate, and the
// bounded channel that carries them from the trace thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "organs/command_line.hpp"
#include "organs/trace_clock.hpp"
#include "organs/trace_counters.hpp"

namespace quorv::organs {

// Every record carries `time`, the time the kernel stamped on its event on
// the trace's clock: the performance counter, set to system time once, when
// the session started (100 ns since 1601, the unit of a process's creation
// time); 0 when it is not known. That clock never steps; the system clock
// steps whenever the wall clock is set. A pid names one process at a time:
// the time tells which.

struct ProcessStart {
  std::string image;  // file name of the started program, case as reported
  std::uint32_t pid = 0;
  std::uint32_t parent_pid = 0;
  CommandLineFlags flags;
  std::uint64_t time = 0;
  std::uint64_t created = 0;  // the process's creation time on the system clock, as its row gives it; 0: not known
  bool operator==(const ProcessStart&) const = default;
};

struct ModuleLoad {
  std::string name;
  std::string path;       // kept only for the drop-zone case
  std::string_view zone;  // "systeme", "depot" or "autre"
  std::uint32_t pid = 0;
  bool disguised = false;
  std::uint64_t time = 0;
  bool operator==(const ModuleLoad&) const = default;
};

struct FileEvent {
  std::string path;  // lower case
  std::uint32_t pid = 0;
  bool removal = false;
  std::uint64_t time = 0;
  bool operator==(const FileEvent&) const = default;
};

struct WatchedFileTouched {
  std::uint32_t pid = 0;
  std::uint8_t tag = 0;
  std::uint64_t time = 0;
  bool operator==(const WatchedFileTouched&) const = default;
};

struct Connection {
  std::uint32_t pid = 0;
  std::uint16_t port = 0;
  std::array<std::uint8_t, 3> network{};
  std::uint64_t time = 0;
  bool operator==(const Connection&) const = default;
};

using TraceEvent = std::variant<ProcessStart, ModuleLoad, FileEvent, WatchedFileTouched, Connection>;

inline constexpr std::size_t TRACE_CHANNEL_CAPACITY = 2048;

// Many trace callbacks send, the substrate thread alone receives; neither waits.
class TraceChannel {
 public:
  explicit TraceChannel(std::size_t capacity = TRACE_CHANNEL_CAPACITY) : capacity_(capacity) {}

  // False when the channel is full or closed: the record is not kept.
  bool try_send(TraceEvent event) {
    std::lock_guard lock(mutex_);
    if (closed_ || queue_.size() >= capacity_) return false;
    queue_.push_back(std::move(event));
    return true;
  }

  std::optional<TraceEvent> try_receive() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    TraceEvent event = std::move(queue_.front());
    queue_.pop_front();
    return event;
  }

  // The running session's start, from which its clock counts; none before.
  void set_clock_anchor(SystemClocks anchor) {
    std::lock_guard lock(mutex_);
    anchor_ = anchor;
  }
  std::optional<SystemClocks> clock_anchor() {
    std::lock_guard lock(mutex_);
    return anchor_;
  }

  // The receiving end is gone: later sends fail.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
  }

 private:
  std::mutex mutex_;
  std::deque<TraceEvent> queue_;
  std::size_t capacity_;
  bool closed_ = false;
  std::optional<SystemClocks> anchor_;
};

// What the three trace callbacks share: the channel's sending end and the
// count of records it could not take.
struct TraceSink {
  std::shared_ptr<TraceChannel> sender;
  DroppedTraceRecords dropped;
};

// Never waits: a full or closed channel costs the record, counted in `dropped`.
inline void post_trace_event(TraceSink& sink, TraceEvent event) {
  if (!sink.sender || !sink.sender->try_send(std::move(event))) sink.dropped.add_one();
}

}  // namespace quorv::organs
