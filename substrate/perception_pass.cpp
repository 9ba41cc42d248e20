/*
 * Runs one perception pass over the substrate's state and mesh. The pass builds a dispatcher bound
 * to both and hands it to the frame runner, together with the round's perception state and the
 * known pids. For a given section, the dispatcher calls the matching function with either the
 * whole pass context or just the parts of its frame that the section needs.
 */
#include "substrate/perception_pass.hpp"

#include "substrate/burst_section.hpp"
#include "substrate/canary_check.hpp"
#include "substrate/decoy_access.hpp"
#include "substrate/extension_check.hpp"
#include "substrate/first_seen_programs.hpp"
#include "substrate/perception_frame.hpp"
#include "substrate/perception_platform.hpp"
#include "substrate/process_setup.hpp"
#include "substrate/process_watch.hpp"
#include "substrate/started_programs.hpp"
#include "substrate/user_presence.hpp"

namespace quorv::substrate {
namespace {

// Stand-in until every section lands: a section not listed here perceives
// nothing yet.
class PassSections final : public PerceptionSections {
 public:
  PassSections(SubstrateState& state, Mesh& mesh) : state_(state), mesh_(mesh) {}
  void run(Section section, PassContext& context) override {
    // Bound by reference, so a section reads the facts as they stand in the frame when it is
    // called.
    const RoundProcessFacts& facts = context.frame.facts;
    switch (section) {
      case Section::setup: process_setup(state_, mesh_, context); break;
      case Section::presence: user_presence(state_, mesh_, context); break;
      case Section::process_watch: process_watch(state_, mesh_, context); break;
      case Section::processus_observation: processus_observation(state_, mesh_, context); break;
      case Section::started_programs: started_programs(state_, mesh_, context); break;
      case Section::file_bursts: file_burst_section(state_, mesh_, facts, context.frame.presence); break;
      case Section::replaced_file_zones: replaced_zone_section(state_, mesh_, context.frame.presence); break;
      case Section::browser_extensions: extensions(); break;
      case Section::decoy_access: decoy_access_section(state_, mesh_, facts); break;
      case Section::canaries_and_baseline: canary_section(state_, mesh_, facts, context.baseline_check_due); break;
      default: break;
    }
  }

 private:
  void extensions() {
    // Without a platform there is no extension list to read, so the check is skipped. The pointer
    // is only borrowed for this call.
    if (PerceptionPlatform* system = state_.round.perception_platform.get())
      extension_check(state_, mesh_, system->browser_extensions());
  }

  // Both references are borrowed, so the dispatcher must not outlive them; perception_pass keeps
  // it on the stack for a single call.
  SubstrateState& state_;
  Mesh& mesh_;
};

}  // namespace

void perception_pass(SubstrateState& state, Mesh& mesh) {
  PassSections sections(state, mesh);
  // The runner is told only whether a trace channel is set, not given the channel itself.
  run_perception_frame(state.round.perception, state.tables.pids_connus, state.round.trace_channel != nullptr,
                       sections);
}

}  // namespace quorv::substrate
