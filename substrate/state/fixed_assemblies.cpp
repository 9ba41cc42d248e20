/*
 * Builds the permanent part of the mesh: three organs, the five hypotheses with their doubts, the
 * cut and collapse gates with the signals that feed them, and a posture observation.
 * build_fixed_assemblies runs the steps and leaves the node indices in the state for later use.
 * Hypotheses must come before doubts and posture, which link to them; a hypothesis that could not
 * be created leaves its slot empty and the later steps skip it. Once built, the cut gate is
 * consulted through excite_cut_signals.
 */
#include "substrate/state/fixed_assemblies.hpp"

#include <array>

namespace quorv::substrate {
namespace {

constexpr std::array<std::string_view, 3> kOrganLabels = {"organe.processus", "organe.charge", "organe.reseau"};

// A fixed node that starts silent and is never recycled.
std::optional<std::uint32_t> quiet_node(Mesh& mesh, NodeRole role, NodeClass node_class, std::string_view label,
                                        float weight, std::string_view owner) {
  const NodeCreation made = create_typed_node(mesh, role, node_class, label, weight, owner);
  if (!made.created) return std::nullopt;
  mesh.activation[made.index] = 0.0f;
  mesh.nodes[made.index].flags |= kFlagProtected;
  return made.index;
}

void build_hypotheses(SubstrateState& state, Mesh& mesh) {
  for (std::size_t i = 0; i < HYPOTHESES.size(); ++i)
    state.hypotheses[i] = quiet_node(mesh, NodeRole::compute, NodeClass::hypothesis, HYPOTHESES[i], 0.5f, "hypothese");
  // Links each pair in both directions, 5 × 4 = 20 links when all slots are filled. Through these
  // links sisters can hold each other up, which is the support the siblings motifs of doubt look
  // for.
  for (const auto& from : state.hypotheses) {
    for (const auto& to : state.hypotheses) {
      if (from && to && *from != *to) link_nodes(mesh, *from, *to, LinkKind::corroboration, 0.6f);
    }
  }
}

void build_cut(SubstrateState& state, Mesh& mesh) {
  const auto conclusion =
      quiet_node(mesh, NodeRole::memory, NodeClass::observation, "coupure.conclusion", 0.9f, "utilisateur");
  const auto two_organs =
      quiet_node(mesh, NodeRole::memory, NodeClass::observation, "coupure.deux_organes", 0.9f, "substrat");
  const auto resonance =
      quiet_node(mesh, NodeRole::memory, NodeClass::observation, "coupure.resonance", 0.9f, "hypothese");
  const auto at_keyboard =
      quiet_node(mesh, NodeRole::memory, NodeClass::observation, "coupure.au_clavier", 0.9f, "contexte");
  const auto gate = quiet_node(mesh, NodeRole::gate, NodeClass::none, "porte.coupure", 0.9f, "riposte");
  // All five or nothing: if one node is absent no link is made and state.cut stays empty, so
  // excite_cut_signals answers false. Otherwise the gate gets three links that support it and one,
  // from the keyboard signal, that opposes it.
  if (!(gate && conclusion && two_organs && resonance && at_keyboard)) return;
  link_nodes(mesh, *conclusion, *gate, LinkKind::causality, 1.0f);
  link_nodes(mesh, *two_organs, *gate, LinkKind::corroboration, 0.55f);
  link_nodes(mesh, *resonance, *gate, LinkKind::corroboration, 0.55f);
  link_nodes(mesh, *at_keyboard, *gate, LinkKind::contradiction, 0.9f);
  state.cut = CutAssembly{*gate, *conclusion, *two_organs, *resonance, *at_keyboard};
}

void build_collapse(SubstrateState& state, Mesh& mesh) {
  const auto request =
      quiet_node(mesh, NodeRole::memory, NodeClass::user_request, "effondrement.demande", 1.0f, "utilisateur");
  const auto gate = quiet_node(mesh, NodeRole::gate, NodeClass::none, "porte.effondrement", 1.0f, "substrat");
  if (!(request && gate)) return;
  link_nodes(mesh, *request, *gate, LinkKind::causality, 1.0f);
  state.collapse = CollapseAssembly{gate, request};
}

void build_doubts(SubstrateState& state, Mesh& mesh) {
  for (const auto& hypothesis : state.hypotheses) {
    if (!hypothesis) continue;
    const auto doubt = quiet_node(mesh, NodeRole::reflect, NodeClass::doubt, "doute", 0.5f, "doute");
    if (!doubt) continue;
    link_nodes(mesh, *doubt, *hypothesis, LinkKind::refutation, 0.45f);
    // The judgement finds a hypothesis's doubt through this table; without an entry the hypothesis
    // is not tempered.
    state.tables.doubts.doutes.insert_or_assign(*hypothesis, *doubt);
  }
}

void build_posture(SubstrateState& state, Mesh& mesh) {
  const auto& credentials = state.hypotheses[kCredentialsSlot];
  // Only a value of exactly 0 leads to the node; another value of lsa_protection adds nothing to
  // the mesh.
  if (state.lsa_protection != 0 || !credentials) return;
  // Made without quiet_node, so the activation stays as creation left it instead of being set to
  // zero.
  const NodeCreation made =
      create_typed_node(mesh, NodeRole::memory, NodeClass::observation, "posture.lsass_unprotected", 0.9f, "posture");
  if (!made.created) return;
  mesh.nodes[made.index].flags |= kFlagProtected | kFlagPerceived;
  link_nodes(mesh, made.index, *credentials, LinkKind::corroboration, 0.5f);
}

}  // namespace

std::optional<std::uint32_t> mesh_add_organe(Mesh& mesh, PacedOrgan& organ, std::string_view label) {
  const NodeCreation organ_node =
      create_typed_node(mesh, NodeRole::compute, NodeClass::organ_assembly, label, 0.6f, "organe");
  if (!organ_node.created) return std::nullopt;
  mesh.nodes[organ_node.index].flags |= kFlagProtected | kFlagHexBound;
  organ.node = organ_node.index;
  auto companion = [&](NodeRole role) {
    const NodeCreation made = create_typed_node(mesh, role, NodeClass::organ_assembly, label, 0.5f, "organe");
    // Falls back on the organ's own node, so the four companion fields hold an existing index even
    // when a creation fails. Companions that are made do not get kFlagProtected; in this assembly
    // the central node alone carries it.
    if (!made.created) return organ_node.index;
    mesh.nodes[made.index].flags |= kFlagHexBound;
    return made.index;
  };
  organ.input_a = companion(NodeRole::compute);
  organ.input_b = companion(NodeRole::compute);
  organ.output_a = companion(NodeRole::link);
  organ.output_b = companion(NodeRole::link);
  link_nodes(mesh, organ.input_a, organ.node, LinkKind::causality, 0.75f);
  link_nodes(mesh, organ.input_b, organ.node, LinkKind::causality, 0.75f);
  link_nodes(mesh, organ.node, organ.output_a, LinkKind::sequence, 0.6f);
  link_nodes(mesh, organ.node, organ.output_b, LinkKind::sequence, 0.6f);
  link_nodes(mesh, organ.input_a, organ.input_b, LinkKind::corroboration, 0.5f);
  return organ.node;
}

void build_fixed_assemblies(SubstrateState& state, Mesh& mesh) {
  // A filled first slot means the build has already run; going on would add a second set of nodes
  // and replace the indices held in the state.
  if (state.organ_nodes[0]) return;
  for (std::size_t i = 0; i < kOrganLabels.size(); ++i)
    state.organ_nodes[i] = mesh_add_organe(mesh, state.organs[i], kOrganLabels[i]);
  build_hypotheses(state, mesh);
  build_cut(state, mesh);
  build_collapse(state, mesh);
  build_doubts(state, mesh);
  build_posture(state, mesh);
}

bool excite_cut_signals(const SubstrateState& state, Mesh& mesh, bool conclusion, bool two_organs, bool resonance,
                        bool at_keyboard) {
  if (!state.cut) return false;
  const CutAssembly& cut = *state.cut;
  if (conclusion) excite_node(mesh, cut.conclusion, 1.0f);
  if (two_organs) excite_node(mesh, cut.two_organs, 0.8f);
  if (resonance) excite_node(mesh, cut.resonance, 0.8f);
  if (at_keyboard) excite_node(mesh, cut.at_keyboard, 0.9f);
  // The gate is not excited here; its activation is read as it stands once the signals have been
  // raised. The size test must come first because it guards the index, and exactly 0.6 is enough.
  return cut.gate < mesh.nodes.size() && mesh.activation[cut.gate] >= 0.6f;
}

}  // namespace quorv::substrate
