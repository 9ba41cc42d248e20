/*
 * Turns raw system readings into the figures and levels of a round. ProcessorUse and NetworkVolume
 * each keep their previous reading, since the counters matter only as differences; the memory and
 * swap functions work from a single reading. Counter differences are floored, so a counter that
 * fell gives 0 instead of a huge wrapped value.
 */
#include "substrate/state/round_samples.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quorv::substrate {
namespace {

constexpr double kMiB = 1048576.0;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t floored_difference(std::uint64_t now, std::uint64_t before) { return now > before ? now - before : 0; }

float level(std::uint64_t bytes, double full) {
  const double share = static_cast<double>(bytes) / full;
  // The root lifts small volumes: 500,000 octets against 2,000,000 is a share of 0.25 and a level
  // of 0.5.
  return share > 1.0 ? 1.0f : static_cast<float>(std::sqrt(share));
}

}  // namespace

float ProcessorUse::refresh(const std::optional<organs::ProcessorTimes>& times) {
  if (!times) return last_;
  // Replaced only after the test for a failed reading, so the next good reading is compared with
  // the last good one and covers the whole gap.
  const std::optional<organs::ProcessorTimes> previous = std::exchange(previous_, times);
  if (!previous) return last_ = 0.0f;
  const std::uint64_t idle = floored_difference(times->idle, previous->idle);
  const std::uint64_t total =
      floored_difference(times->kernel, previous->kernel) + floored_difference(times->user, previous->user);
  if (total == 0) return last_ = 0.0f;
  // Idle is taken out of kernel plus user, so the kernel figure must include it: kernel +80, user
  // +20 and idle +60 give total 100, busy 40 and 40 percent.
  const std::uint64_t busy = total > idle ? total - idle : 0;
  return last_ = static_cast<float>(100.0 * static_cast<double>(busy) / static_cast<double>(total));
}

Volume NetworkVolume::refresh(const std::vector<organs::InterfaceCounters>& interfaces) {
  Volume volume;
  std::map<std::uint64_t, organs::InterfaceCounters> current;
  for (const organs::InterfaceCounters& now : interfaces) {
    // Only interfaces in this reading keep a baseline; one that disappears counts as new when it
    // returns.
    current[now.id] = now;
    const auto before = previous_.find(now.id);
    if (before == previous_.end()) continue;
    volume.received = saturating_add(volume.received, floored_difference(now.received, before->second.received));
    volume.sent = saturating_add(volume.sent, floored_difference(now.sent, before->second.sent));
  }
  previous_ = std::move(current);
  return volume;
}

std::optional<MemoryMb> memory_mb(const std::optional<organs::MemoryStatus>& status) {
  if (!status) return std::nullopt;
  const std::uint64_t used = floored_difference(status->total_physical, status->available_physical);
  return MemoryMb{static_cast<double>(used) / kMiB, static_cast<double>(status->total_physical) / kMiB};
}

std::optional<SwapMb> swap_mb(const std::optional<organs::MemoryStatus>& status) {
  if (!status) return std::nullopt;
  const std::uint64_t commit_total = floored_difference(status->commit_limit, status->commit_available);
  const std::uint64_t total = floored_difference(status->commit_limit, status->total_physical);
  // With a commit limit of 24 GiB, 4 GiB of it available and 16 GiB of physical memory, the charge
  // is 20 GiB, so 4 GiB of 8 GiB of swap is used.
  const std::uint64_t used = floored_difference(commit_total, status->total_physical);
  return SwapMb{static_cast<double>(used) / kMiB, static_cast<double>(total) / kMiB};
}

float cpu_level(float cpu_percent) { return std::sqrt(std::clamp(cpu_percent / 100.0f, 0.0f, 1.0f)); }

float memory_level(const LoadFigures& figures) {
  if (figures.memory_total_mb <= 0.0) return 0.0f;
  return static_cast<float>(std::min(figures.memory_used_mb / figures.memory_total_mb, 1.0));
}

float inbound_level(std::uint64_t received) { return level(received, 2000000.0); }
float outbound_level(std::uint64_t sent) { return level(sent, 500000.0); }

}  // namespace quorv::substrate
