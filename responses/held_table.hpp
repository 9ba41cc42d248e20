#pragma once
// The programs held suspended while the user is asked about them, and the
// time rules of a hold: still answerable for 300 s, lifted after 120 s when no
// console can show the question.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::responses {

inline constexpr std::uint64_t HOLD_SECONDS = 300;
inline constexpr std::uint64_t kUnwitnessedLiftSeconds = 120;

struct HeldProcess {
  std::string name;
  std::string detail;
  std::string_view reason;  // an "ask." catalogue key
  std::uint32_t pid = 0;
  std::uint64_t since_ms = 0;  // wall clock, ms since 1970
  bool expired = false;
};

using HeldTable = std::vector<HeldProcess>;

struct HeldAge {
  bool held = false;          // younger than HOLD_SECONDS
  std::uint64_t seconds = 0;  // |age - HOLD_SECONDS|; the seconds left while held
};

// For the first entry of `pid`; a clock set back counts as age 0. Not held
// and 0 when the pid is not in the table.
HeldAge held_age(const HeldTable& table, std::uint32_t pid, std::uint64_t now_ms);

// Marks the entries that reached HOLD_SECONDS now and returns their pids: each
// hold is reported once in its life. A clock set back never expires a hold.
std::vector<std::uint32_t> collect_expired_holds(HeldTable& table, std::uint64_t now_ms);

struct LiftedHold {
  std::string name;
  std::string detail;
  std::string_view reason;
  std::uint32_t pid = 0;
  bool operator==(const LiftedHold&) const = default;
};

// Takes out the entries held 120 s or more, in table order.
std::vector<LiftedHold> split_aged_120s(HeldTable& table, std::uint64_t now_ms);

// Removes every entry of the pid, keeping the others' order.
void remove_held(HeldTable& table, std::uint32_t pid);

bool is_held(const HeldTable& table, std::uint32_t pid);

}  // namespace quorv::responses
