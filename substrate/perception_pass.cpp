#include "substrate/perception_pass.hpp"

#include "substrate/canary_check.hpp"
#include "substrate/decoy_access.hpp"
#include "substrate/perception_frame.hpp"

namespace quorv::substrate {
namespace {

// Stand-in until every section lands: a section not listed here perceives
// nothing yet.
class PassSections final : public PerceptionSections {
 public:
  PassSections(SubstrateState& state, Mesh& mesh) : state_(state), mesh_(mesh) {}
  void run(Section section, PassContext& context) override {
    const RoundProcessFacts& facts = context.frame.facts;
    switch (section) {
      case Section::decoy_access:
        decoy_access_section(state_, mesh_, facts);
        break;
      case Section::canaries_and_baseline:
        canary_section(state_, mesh_, facts, context.baseline_check_due);
        break;
      default:
        break;
    }
  }

 private:
  SubstrateState& state_;
  Mesh& mesh_;
};

}  // namespace

void perception_pass(SubstrateState& state, Mesh& mesh) {
  RoundRecord& record = state.round;
  // The trace intake section will interpret what is taken here.
  record.tracage_en_attente.clear();
  state.tables.tracage_en_attente = 0;
  PassSections sections(state, mesh);
  run_perception_frame(record.perception, state.tables.pids_connus, record.trace_channel != nullptr, sections);
}

}  // namespace quorv::substrate
