/*
 * Gives the programs at the head of the census a lasting node in the mesh. A program already in
 * the name table has its node excited and its class brought up to date; another gets a node, is
 * tied to the first organ and to the program node made before it, and enters the table. A new node
 * is therefore excited and classed only from a later round on.
 */
#include "perception/busiest_programs.hpp"

#include <algorithm>

#include "substrate/state/habit.hpp"

namespace quorv::substrate {
namespace {

void keep_program_node(SubstrateState &state, Mesh &mesh, std::uint32_t node, const CensusRecord &record) {
  excite_node(mesh, node, busy_excitation(record.cpu));
  if (node >= mesh.nodes.size()) return;
  NodeClass &node_class = mesh.node_class[node];
  // Only observations and habits move between the two; a node the mesh gave another role keeps it.
  if (node_class == NodeClass::observation || node_class == NodeClass::familiar)
    node_class = is_habit(state, record.name) ? NodeClass::familiar : NodeClass::observation;
}

void new_program_node(SubstrateState &state, Mesh &mesh, const std::string &name) {
  const NodeCreation created = create_node_from_text(mesh, NodeClass::observation, name, 0.4f, "processus");
  // Nothing is recorded when the mesh refuses the node, so the name stays unknown and is tried
  // again the next time it is among the busiest.
  if (!created.created) return;
  mesh.nodes[created.index].flags |= kFlagPerceived;
  if (const auto organ = state.organ_nodes[0]) link_nodes(mesh, *organ, created.index, LinkKind::membership, 0.35f);
  // Kept in the state and not per round, so the chain of sequence links runs on from one round to
  // the next.
  std::optional<std::uint32_t> &previous = state.tables.previous_program_node;
  if (previous) link_nodes(mesh, *previous, created.index, LinkKind::sequence, 0.3f);
  previous = created.index;
  state.tables.unites_programmes.emplace(name, created.index);
}

}  // namespace

// 10 % gives 0.1; 1 % is raised to 0.02 and 50 % is held at 0.25.
float busy_excitation(float cpu) { return std::clamp(cpu / 100.0f, 0.02f, 0.25f); }

void busiest_programs(SubstrateState &state, Mesh &mesh) {
  const std::vector<CensusRecord> &busiest = state.census.busiest;
  const std::size_t taken = std::min(busiest.size(), kBusiestProgramsPerRound);
  for (std::size_t i = 0; i < taken; ++i) {
    const CensusRecord &record = busiest[i];
    const auto unit = state.tables.unites_programmes.find(record.name);
    if (unit != state.tables.unites_programmes.end())
      keep_program_node(state, mesh, unit->second, record);
    else
      new_program_node(state, mesh, record.name);
  }
}

}  // namespace quorv::substrate
