#pragma once
// The user's presence as the perception pass read it this round.
#include <cstdint>
#include <optional>

namespace quorv::organs {

inline constexpr std::uint64_t kAwayAfterMs = 120000;

struct PresenceRecord {
  std::optional<std::uint64_t> idle_ms;  // since the last input; none when it cannot be measured
  std::optional<std::uint32_t> foreground_pid;

  // With the idle time unknown the user is neither away nor present.
  [[nodiscard]] bool away() const { return idle_ms && *idle_ms >= kAwayAfterMs; }
  [[nodiscard]] bool present() const { return idle_ms && *idle_ms < kAwayAfterMs; }
  bool operator==(const PresenceRecord&) const = default;
};

}  // namespace quorv::organs
