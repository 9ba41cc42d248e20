#pragma once
// The records the kernel trace callbacks post for the substrate, and the
// bounded channel that carries them from the trace thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "organs/command_line.hpp"

namespace quorv::organs {

struct ProcessStart {
  std::string image;  // file name of the started program, case as reported
  std::uint32_t pid = 0;
  std::uint32_t parent_pid = 0;
  CommandLineFlags flags;
};

struct ModuleLoad {
  std::string name;
  std::string path;       // kept only for the drop-zone case
  std::string_view zone;  // "systeme", "depot" or "autre"
  std::uint32_t pid = 0;
  bool disguised = false;
};

struct FileEvent {
  std::string path;  // lower case
  std::uint32_t pid = 0;
  bool removal = false;
};

struct WatchedFileTouched {
  std::uint32_t pid = 0;
  std::uint8_t tag = 0;
};

struct Connection {
  std::uint32_t pid = 0;
  std::uint16_t port = 0;
  std::array<std::uint8_t, 3> network{};
};

using TraceEvent = std::variant<ProcessStart, ModuleLoad, FileEvent, WatchedFileTouched, Connection>;

inline constexpr std::size_t TRACE_CHANNEL_CAPACITY = 2048;

// Many trace callbacks send, the substrate thread alone receives; neither waits.
class TraceChannel {
 public:
  explicit TraceChannel(std::size_t capacity = TRACE_CHANNEL_CAPACITY) : capacity_(capacity) {}

  // False when the channel is full: the record is not kept.
  bool try_send(TraceEvent event) {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= capacity_) return false;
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

 private:
  std::mutex mutex_;
  std::deque<TraceEvent> queue_;
  std::size_t capacity_;
};

}  // namespace quorv::organs
