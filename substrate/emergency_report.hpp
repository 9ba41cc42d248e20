#pragma once
// The emergency report left in the guard's data folder when the user presses
// the distress shortcut: the guard's state at that instant, the devices in use
// and the programs just frozen, in a fixed French layout.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "organs/device_use.hpp"

namespace quorv::substrate {

struct FreezeEntry {
  std::uint32_t pid = 0;
  std::string name;
  friend bool operator==(const FreezeEntry&, const FreezeEntry&) = default;
};

// What the report prints of the guard's state.
struct EmergencyFacts {
  std::uint64_t unix_seconds = 0;
  std::uint64_t procedure = 0;  // the ordinal of this distress reaction
  bool administrator = false;
  std::optional<std::string> trace_failure;  // none while the kernel trace runs
  std::optional<std::uint64_t> idle_ms;
  std::uint64_t running_processes = 0;
  std::uint64_t familiar_programs = 0;
  std::array<std::uint64_t, 3> regimes{};  // user, habitual, unusual
  std::uint64_t canaries = 0;
  std::uint64_t decoys = 0;
  std::vector<organs::DeviceUseItem> devices;
};

std::string emergency_report_text(const EmergencyFacts& facts, const std::vector<FreezeEntry>& frozen,
                                  const std::optional<std::string>& foreground);

}  // namespace quorv::substrate
