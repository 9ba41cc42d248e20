/*
 * Turns a piece of evidence into an observation node and ties it into the mesh, so that creation
 * and wiring can be done in one call or wiring alone on an existing node.
 */
#include "perception/wired_clue.hpp"

namespace quorv::substrate {

void wire_clue(const SubstrateState& state, Mesh& mesh, std::uint32_t node, const ClueWiring& wiring) {
  for (const auto& [slot, weight] : wiring.hypotheses)
    if (slot < state.hypotheses.size() && state.hypotheses[slot])
      link_nodes(mesh, node, *state.hypotheses[slot], LinkKind::corroboration, weight);
  // Or-ing keeps flags the node already carries; without protect, a protected mark set earlier
  // stays.
  mesh.nodes[node].flags |= wiring.protect ? (kFlagPerceived | kFlagProtected) : kFlagPerceived;
  excite_node(mesh, node, wiring.excitation);
  // This link runs from the organ to the clue, whereas hypothesis links start at the clue.
  if (state.organ_nodes[0]) link_nodes(mesh, *state.organ_nodes[0], node, LinkKind::causality, wiring.organ_link);
}

std::optional<std::uint32_t> lay_wired_clue(const SubstrateState& state, Mesh& mesh, std::string label, float weight,
                                            std::string_view owner, const ClueWiring& wiring) {
  const NodeCreation created = create_node_from_text(mesh, NodeClass::observation, std::move(label), weight, owner);
  if (!created.created) return std::nullopt;
  wire_clue(state, mesh, created.index, wiring);
  return created.index;
}

}  // namespace quorv::substrate
