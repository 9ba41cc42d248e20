#pragma once
// What the round driver keeps from one tick to the next.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "organs/folder_watch.hpp"
#include "organs/system_figures.hpp"
#include "organs/trace_event.hpp"
#include "substrate/state/pending_bursts.hpp"
#include "substrate/state/perception_record.hpp"
#include "substrate/state/round_question.hpp"
#include "substrate/state/round_samples.hpp"

namespace quorv::substrate {

class PerceptionPlatform;  // the perception pass's view of the system
class WatcherPlatform;     // the watchers' view of the system

inline constexpr std::size_t kTraceMovesPerRound = 256;
inline constexpr std::size_t kMaxPendingTrace = 8192;
inline constexpr std::uint64_t kDistressCooldownTicks = 300;

struct DistressWatch {
  std::uint64_t last_seen = 0;
  std::uint64_t cooldown = 0;
};

struct RoundRecord {
  std::vector<Question> round_questions;  // emptied at the start of every round

  std::shared_ptr<organs::TraceChannel> trace_channel;  // none while tracing never started
  std::deque<organs::TraceEvent> tracage_en_attente;    // the newest 8192, for the perception pass
  std::uint64_t received_events = 0;

  std::shared_ptr<organs::SystemFigures> figures;           // none: no load or network sample is taken
  std::shared_ptr<PerceptionPlatform> perception_platform;  // none: no process is read
  std::shared_ptr<WatcherPlatform> watchers;                // none: no device or persistence anchor is read
  std::shared_ptr<organs::FolderWatch> canary_folders;      // none: every canary is read at every check
  ProcessorUse processor_use;
  NetworkVolume network_volume;
  LoadFigures load;
  NetworkFigures network;

  PendingBursts pending_bursts;
  DistressWatch distress;
  std::uint32_t own_pid = 0;                           // the guard's process, never frozen by distress
  std::optional<std::filesystem::path> report_folder;  // where the emergency report goes; none: not written
  PerceptionFrame perception;
};

// Step 2 of a round: true when a new press must run the distress reaction (and
// the cooldown starts); a press during the cooldown is taken as seen.
bool distress_due(DistressWatch& watch, std::uint64_t presses);

// Moves at most 256 records from the channel to the pending list, keeping the newest 8192.
void drain_trace(RoundRecord& record);

}  // namespace quorv::substrate
