/*
 * Defines the state the substrate loop carries between ticks, as plain aggregates whose
 * initialisers give the starting values. Waits are counted in ticks, not in clock time, so their
 * real length follows the loop's rate.
 */
#pragma once
// Everything the substrate thread owns: the mesh, the substrate's record, its
// side of the journal and the loop's own countdowns.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "canal/substrate_start.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/distress_surface.hpp"
#include "substrate/state/journal_state.hpp"
#include "substrate/state/shadow_copies.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

// At the initial rate of 60 ticks a second, 18,000 ticks are 5 minutes, 108,000 are 30 minutes,
// 3,600 are one minute and 600 are 10 seconds.
inline constexpr std::uint32_t kFirstMemoryReportTicks = 18'000;
inline constexpr std::uint32_t kMemoryReportTicks = 108'000;
inline constexpr std::uint32_t kFirstCapacityReviewTicks = 600;
inline constexpr std::uint32_t kCapacityReviewTicks = 3'600;
inline constexpr std::uint32_t kHeartbeatTicks = 3'600;

struct LoopState {
  Instant previous_tick_start;
  Instant rate_window_start;
  float measured_hz = 60.0f;
  std::uint32_t rate_ticks = 0;
  std::uint64_t skipped_ticks = 0;
  // Starts at 0, unlike the other countdowns, which begin with a wait.
  std::uint32_t publish_countdown = 0;
  std::uint32_t memory_countdown = kFirstMemoryReportTicks;
  std::uint32_t capacity_countdown = kFirstCapacityReviewTicks;
  std::uint32_t heartbeat_countdown = kHeartbeatTicks;
  std::uint32_t shadow_countdown = kShadowCensusTicks;
  DistressSurface distress_surface;
};

// Everything the substrate thread owns.
struct Substrate {
  Mesh mesh = create_mesh();
  SubstrateState state;
  JournalState journal;
  LoopState loop;
  Instant run_start;
  canal::HeartbeatReading heartbeat;
  std::shared_ptr<const std::filesystem::path> heartbeat_marker;
};

}  // namespace quorv::substrate
