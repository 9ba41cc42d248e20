#include "substrate/perception_pass.hpp"

#include "substrate/perception_frame.hpp"

namespace quorv::substrate {
namespace {

// Stand-in until the sections land with their own work: the frame runs its
// order, its countdowns and its end of round, and no section perceives yet.
class PassSections final : public PerceptionSections {
 public:
  void run(Section, PassContext&) override {}
};

}  // namespace

void perception_pass(SubstrateState& state, Mesh&) {
  RoundRecord& record = state.round;
  // The trace intake section will interpret what is taken here.
  record.tracage_en_attente.clear();
  state.tables.tracage_en_attente = 0;
  PassSections sections;
  run_perception_frame(record.perception, state.tables.pids_connus, record.trace_channel != nullptr, sections);
}

}  // namespace quorv::substrate
