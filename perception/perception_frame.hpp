#pragma once
// The frame of the perception pass: its sections in their fixed order, the
// gates that space the costly ones, and the pattern every clue follows. What
// the pass keeps between rounds is the round record's perception record.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "canal/inbox_event.hpp"
#include "organs/presence.hpp"
#include "organs/process_clues.hpp"
#include "organs/process_view.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/doubt.hpp"
#include "substrate/state/perception_record.hpp"

namespace quorv::substrate {

enum class Section : std::uint8_t {
  setup = 1,
  presence,
  process_watch,
  processus_observation,
  outgoing_flows,
  started_programs,
  browser_extensions,
  peripherals,
  hidden_interpreters,
  event_log_persistence,
  run_keys_and_tasks,
  firewall_changes,
  name_resolution,
  exit_bursts_and_hooks,
  file_bursts,
  replaced_file_zones,
  decoy_access,
  devices_in_use,
  clipboard_writers,
  canaries_and_baseline,
  end_of_round,
};

bool countdown_gate(std::uint32_t& counter, std::uint32_t period);
bool zero_based_gate(std::uint32_t& counter, std::uint32_t period);

// What one pass lets run; sections 4 to 6 look at the kernel trace themselves.
struct PassContext {
  PerceptionFrame& frame;
  bool trace_running = false;
  bool baseline_check_due = false;      // canaries run every round, the baseline check on its countdown
  bool extensions_reading_due = false;  // a reading's result is taken every round, a reading started on its countdown
  bool devices_reading_due = false;     // the same for the devices in use
};

class PerceptionSections {
 public:
  virtual ~PerceptionSections() = default;
  virtual void run(Section section, PassContext& context) = 0;
};

// Runs the sections that their gates let run, in order, then ends the round:
// `pids_connus` becomes this round's processes and the first-round flag is cleared.
void run_perception_frame(PerceptionFrame& frame, std::set<std::uint32_t>& pids_connus, bool trace_running,
                          PerceptionSections& sections);

// The extension of a path's last component, lower case, without the dot; none
// for a leading dot, a trailing dot, no dot, or more than 24 bytes.
std::optional<std::string> path_extension(std::string_view path);

// The common clue pattern: the node, its mark, its excitation, the causality
// link from organe.processus and the corroboration links to the hypotheses.
struct CluePattern {
  std::string label;
  float weight = 0.0f;
  std::string_view owner;  // static organ word
  float excitation = 0.0f;
  bool protect = false;
  std::optional<float> organ_link;                              // none: no link from organe.processus
  std::vector<std::pair<std::size_t, float>> hypothesis_links;  // slot in HYPOTHESES, weight
};

struct ClueTargets {
  std::optional<std::uint32_t> organ_node;  // organe.processus
  const HypothesisSlots& hypotheses;
};

// The clue's node, or none when the mesh refused it; a refusal makes no link
// and no excitation, but never suppresses the round event the caller builds.
std::optional<std::uint32_t> lay_clue(Mesh& mesh, const ClueTargets& targets, CluePattern pattern);

// The same steps on a node that already exists (its flags are kept).
void strengthen_clue(Mesh& mesh, const ClueTargets& targets, std::uint32_t node, const CluePattern& pattern);

canal::TraceStep observed_step(std::string value, std::optional<std::uint32_t> node, std::string_view organ,
                               std::string_view key, std::uint64_t tick);
canal::TraceStep inferred_step(std::string value, std::optional<std::uint32_t> node, std::string_view organ,
                               std::string_view key, std::uint64_t tick, LinkKind link);

// A round event; the weight is capped at 1.
canal::InboxEvent round_event(std::vector<canal::TraceStep> trace, std::string message, std::string detail,
                              std::string_view owner, std::string_view key, std::uint64_t tick, float weight,
                              std::uint8_t verdict);

}  // namespace quorv::substrate
