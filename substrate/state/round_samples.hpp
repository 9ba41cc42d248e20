#pragma once
// The round's samples of the machine: processor, memory and swap for the
// charge organ, network volume for the reseau organ.
#include <cstdint>
#include <map>
#include <optional>

#include "organs/system_figures.hpp"

namespace quorv::substrate {

struct LoadFigures {
  float cpu_percent = 0.0f;
  double memory_used_mb = 0.0;
  double memory_total_mb = 0.0;
  double swap_used_mb = 0.0;
  double swap_total_mb = 0.0;
  std::uint64_t uptime_s = 0;
};

struct OutboundBurst {
  std::uint64_t tick = 0;
  std::uint64_t bytes_sent = 0;
  std::optional<std::uint32_t> reseau_node;
};

struct NetworkFigures {
  std::uint64_t received = 0;  // since the previous sample
  std::uint64_t sent = 0;
  std::uint32_t interval = 500;
  std::uint64_t last_volume_received = 0;
  std::uint64_t last_volume_sent = 0;
  std::optional<OutboundBurst> last_outbound;
};

// Processor use between two readings of the system's processor times; 0 at
// the first reading. A failed reading keeps the last figure.
class ProcessorUse {
 public:
  float refresh(const std::optional<organs::ProcessorTimes>& times);

 private:
  std::optional<organs::ProcessorTimes> previous_;
  float last_ = 0.0f;
};

struct Volume {
  std::uint64_t received = 0;
  std::uint64_t sent = 0;
};

// Octets moved since the previous reading, over all interfaces. An interface
// seen for the first time (every one at the first reading) only sets its
// baseline, so counters since boot never pass for a burst.
class NetworkVolume {
 public:
  Volume refresh(const std::vector<organs::InterfaceCounters>& interfaces);

 private:
  std::map<std::uint64_t, organs::InterfaceCounters> previous_;
};

// Memory figures in MiB; none when the system gives none.
struct MemoryMb {
  double used = 0.0;
  double total = 0.0;
};
std::optional<MemoryMb> memory_mb(const std::optional<organs::MemoryStatus>& status);

struct SwapMb {
  double used = 0.0;
  double total = 0.0;
};
// Swap is the commit limit and the commit charge beyond physical memory, each floored at 0.
std::optional<SwapMb> swap_mb(const std::optional<organs::MemoryStatus>& status);

// sqrt of the processor share; the used share of physical memory (0 without memory).
float cpu_level(float cpu_percent);
float memory_level(const LoadFigures& figures);
// sqrt of the share of 2,000,000 octets received / 500,000 sent, at most 1.
float inbound_level(std::uint64_t received);
float outbound_level(std::uint64_t sent);

}  // namespace quorv::substrate
