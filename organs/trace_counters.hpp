#pragma once
// The kernel trace's counters as the snapshot shows them.
#include <cstdint>
#include <limits>
#include <mutex>

namespace quorv::organs {

// Records the trace callbacks could not post because the channel was full;
// raised by the trace thread, read by the substrate thread.
class DroppedTraceRecords {
 public:
  void add_one() {
    std::lock_guard lock(mutex_);
    if (count_ != std::numeric_limits<std::uint64_t>::max()) ++count_;
  }
  std::uint64_t read() const {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  mutable std::mutex mutex_;
  std::uint64_t count_ = 0;
};

struct TraceCounters {
  std::uint64_t events = 0;
  std::uint64_t dropped = 0;
  bool operator==(const TraceCounters&) const = default;
};

// (0, 0) while no trace session runs (`dropped` is null).
inline TraceCounters tracing_counters(const DroppedTraceRecords* dropped, std::uint64_t received_events) {
  if (dropped == nullptr) return {};
  return {received_events, dropped->read()};
}

}  // namespace quorv::organs
