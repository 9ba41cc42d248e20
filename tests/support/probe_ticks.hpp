#pragma once
// What the guard's `--sonde` tells of its loop's tick, for the tests that
// watch the loop keep moving while they load it.
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace quorv::testing {

// The mesh tick the probe printed; none when it printed no snapshot.
inline std::optional<long long> probe_heartbeats(const std::string& probe_out) {
  const std::string label = "  battements    : ";
  const std::size_t at = probe_out.find(label);
  if (at == std::string::npos) return std::nullopt;
  return std::stoll(probe_out.substr(at + label.size()));
}

// The fewest ticks between two probes five seconds or more apart; -1 until
// two probes are that far apart.
class TickWindows {
 public:
  using Clock = std::chrono::steady_clock;

  void add(Clock::time_point at, long long ticks) {
    while (probes_.size() > 1 && at - probes_[1].first >= std::chrono::seconds(5)) probes_.pop_front();
    if (!probes_.empty() && at - probes_.front().first >= std::chrono::seconds(5)) {
      const long long moved = ticks - probes_.front().second;
      if (fewest_ < 0 || moved < fewest_) fewest_ = moved;
    }
    probes_.emplace_back(at, ticks);
  }
  long long fewest() const { return fewest_; }

 private:
  std::deque<std::pair<Clock::time_point, long long>> probes_;
  long long fewest_ = -1;
};

}  // namespace quorv::testing
