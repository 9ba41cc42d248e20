/*
 * Works out ages in the table of held processes from the clock value the caller passes. An expired
 * hold is first marked and reported while it stays in the table; the longer limit, or a removal by
 * pid, takes it out.
 */
#include "responses/held_table.hpp"

#include <algorithm>
#include <optional>

namespace quorv::responses {
namespace {

// Whole seconds since the hold began; none when the clock reads earlier.
std::optional<std::uint64_t> age_seconds(const HeldProcess& entry, std::uint64_t now_ms) {
  // The unsigned subtraction would wrap to a huge age and end the hold at once.
  if (now_ms < entry.since_ms) return std::nullopt;
  return (now_ms - entry.since_ms) / 1000;
}

}  // namespace

HeldAge held_age(const HeldTable& table, std::uint32_t pid, std::uint64_t now_ms) {
  const auto it = std::ranges::find(table, pid, &HeldProcess::pid);
  if (it == table.end()) return {};
  // A clock that reads earlier counts as age zero, leaving the full time.
  const std::uint64_t age = age_seconds(*it, now_ms).value_or(0);
  if (age < HOLD_SECONDS) return {true, HOLD_SECONDS - age};
  // From here the number is the time overdue, starting at 0.
  return {false, age - HOLD_SECONDS};
}

std::vector<std::uint32_t> collect_expired_holds(HeldTable& table, std::uint64_t now_ms) {
  std::vector<std::uint32_t> pids;
  for (HeldProcess& entry : table) {
    const auto age = age_seconds(entry, now_ms);
    // The mark makes each hold reported once, however often this is called.
    if (entry.expired || !age || *age < HOLD_SECONDS) continue;
    entry.expired = true;
    pids.push_back(entry.pid);
  }
  return pids;
}

std::vector<LiftedHold> split_aged_120s(HeldTable& table, std::uint64_t now_ms) {
  std::vector<LiftedHold> lifted;
  std::erase_if(table, [&](const HeldProcess& entry) {
    const auto age = age_seconds(entry, now_ms);
    if (!age || *age < kUnwitnessedLiftSeconds) return false;
    // Copied now, because the entry is erased once true is returned.
    lifted.push_back({entry.name, entry.detail, entry.reason, entry.pid});
    return true;
  });
  return lifted;
}

void remove_held(HeldTable& table, std::uint32_t pid) {
  std::erase_if(table, [pid](const HeldProcess& entry) { return entry.pid == pid; });
}

bool is_held(const HeldTable& table, std::uint32_t pid) {
  return std::ranges::find(table, pid, &HeldProcess::pid) != table.end();
}

}  // namespace quorv::responses
