#pragma once
// The substrate's 60-tick loop: each tick takes what the console reported,
// runs the mesh cycle and the round, does the periodic chores, journals what
// came in, publishes the snapshot while a console listens, and sleeps to the
// next tick.
#include <chrono>
#include <cstdint>
#include <optional>

#include "canal/run_flags.hpp"
#include "canal/shared_state.hpp"
#include "canal/substrate_start.hpp"
#include "substrate/state/platform.hpp"
#include "substrate/state/substrate.hpp"

namespace quorv::substrate {

inline constexpr std::chrono::nanoseconds kTickLength{16'666'667};
inline constexpr std::chrono::nanoseconds kMeasureWindow{500'000'000};
inline constexpr std::uint32_t kPublishEveryTicks = 4;
inline constexpr std::uint32_t kSettingsSaveTicks = 3'600;
inline constexpr std::size_t kMaxPendingClipReports = 32;
// A loop that stood still this long between two ticks is journalled.
inline constexpr std::chrono::seconds kLoopStall{30};

// The console's clipboard report as the perception pass takes it: clue codes
// below 3, runs of one code collapsed; none when nothing but code 1 remains.
std::optional<PendingClip> pending_clip(const canal::ClipReport& report);

// The stop gate is open: the loop ends at the head of this tick.
bool collapse_gate_open(const Substrate& substrate);

// One tick, from the clock reading to the pacing sleep.
void run_tick(Substrate& substrate, canal::SharedState& shared, canal::ChannelStatus& channel,
              SubstratePlatform& platform);

// Ticks until the stop gate opens or the service asks to stop, then resumes
// the held programs, closes the journal and waits for its writer, and sets the
// end flags (the failure flag too when a tick threw).
void run_loop(Substrate& substrate, canal::SharedState& shared, canal::ChannelStatus& channel, canal::RunFlags& flags,
              SubstratePlatform& platform);

// The memory report event from the mesh and the state's tables.
canal::InboxEvent memory_report_event(const Substrate& substrate);

// The event of a loop that stood still `seconds` before this tick.
canal::InboxEvent loop_stall_event(std::uint64_t tick, std::uint64_t seconds);

}  // namespace quorv::substrate
