#pragma once
// What the process watch keeps across rounds for the snapshot and the loop:
// the processes judged by regime, the census of the round and the product's
// own cost.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorv::substrate {

struct CensusRecord {
  std::string name;
  double memory_mb = 0.0;
  std::uint32_t pid = 0;
  float cpu = 0.0f;
  bool is_new = false;
  bool operator==(const CensusRecord &) const = default;
};

struct OwnCost {
  std::uint64_t processes = 0;
  double memory_mb = 0.0;
  double guard_memory_mb = 0.0;
  double console_memory_mb = 0.0;
  std::optional<float> cpu_percent;
  std::optional<float> guard_cpu_percent;
  std::optional<float> console_cpu_percent;
  // The previous CPU sample: when it was taken and each own process's CPU time
  // (100 ns).
  std::optional<std::chrono::steady_clock::time_point> sampled_at;
  std::map<std::uint32_t, std::uint64_t> cpu_times;
};

struct ProcessCensus {
  std::array<std::uint64_t, 3> judged{};  // by regime: user, habitual, unusual
  std::uint64_t process_count = 0;
  std::uint64_t appearances = 0;
  std::uint64_t disappearances = 0;
  std::vector<CensusRecord> busiest;  // at most 12, busiest first
  OwnCost own;
};

}  // namespace quorv::substrate
