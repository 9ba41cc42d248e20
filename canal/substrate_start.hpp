#pragma once
// What the runtime start hands the substrate thread, beside the shared state.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "canal/shared_state.hpp"

namespace quorv::canal {

struct HeartbeatReading {
  enum Kind : std::uint8_t { Invalid = 0, Absent = 1, Past = 2 };
  Kind kind = Absent;
  std::uint64_t gap_s = 0;  // seconds since the recorded time; meaningful for Past only
  friend bool operator==(const HeartbeatReading&, const HeartbeatReading&) = default;
};

// What the runtime start managed of the process's hardening; the substrate
// journals and shows the failures.
struct HardeningReport {
  std::vector<std::string> failures;  // "<step label> : <system message>"
  bool dynamic_code = false;
  bool extension_points = false;
  bool image_load = false;
  bool strict_handles = false;
  bool process_rights = false;
  bool console_mode = false;  // process rights are set only by the service
};

struct SubstrateStart {
  HeartbeatReading heartbeat;
  HardeningReport hardening;
  std::shared_ptr<const std::filesystem::path> marker_path;
  std::shared_ptr<ChannelStatus> channel;
  bool service_mode = false;
};

}  // namespace quorv::canal
