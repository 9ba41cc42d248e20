// What the guard is thinking: one reading per hypothesis, the doubt and
// counter-evidence the mesh holds, and the perception pass's tally.
#include "snapshot/photographie_sections.hpp"

namespace quorv::substrate::sections {
namespace {

// The test against this bound is inclusive, so a doubt whose activation is exactly 0.05 counts as
// active.
constexpr float kActiveDoubt = 0.05f;

// The pull of a contradiction or refutation link; none for other kinds.
std::optional<float> refuting_factor(LinkKind kind) {
  // A source node at activation 0.8 over a contradiction link of weight 0.5 pulls 0.8 * 0.5 * 0.75
  // = 0.3; the same link as a refutation would pull 0.28.
  if (kind == LinkKind::contradiction) return 0.75f;
  if (kind == LinkKind::refutation) return 0.7f;
  return std::nullopt;
}

}  // namespace

// Objects come out in the order of the span, and an empty span still gives an empty array under
// the key.
void write_hypotheses(SnapshotWriter &w, const SnapshotInputs &in) {
  w.key("hypotheses");
  w.begin_array();
  for (const FullHypothesisReading &h : in.hypotheses) {
    w.begin_object();
    w.member_string("key", h.label);
    w.member_f32("activation", h.activation);
    w.member_bool("resonant", h.resonant);
    w.member_f32("doute", h.doute);
    w.member_string("doute_motif", h.doute_motif);
    w.member_u64("provenances", h.provenances);
    w.member_f32("retrait", h.retrait);
    w.end_object();
  }
  w.end_array();
}

void write_reflexion(SnapshotWriter &w, const Mesh &mesh) {
  std::uint64_t doutes = 0, doutes_actifs = 0, directives = 0;
  // node_class and activation are read with the index of nodes, so the three must have the same
  // length.
  for (std::size_t i = 0; i < mesh.nodes.size(); ++i) {
    if (mesh.node_class[i] == NodeClass::doubt) {
      ++doutes;
      doutes_actifs += mesh.activation[i] >= kActiveDoubt;
    }
    directives += mesh.node_class[i] == NodeClass::user_request;
  }
  std::uint64_t refutations = 0, actives = 0;
  float retrait = 0.0f;
  for (std::size_t i = 0; i < mesh.links.size(); ++i) {
    const MeshLink &link = mesh.links[i];
    const std::optional<float> factor = refuting_factor(link.kind);
    if (!factor) continue;
    ++refutations;
    // A link whose source lies outside the mesh still counts as a refutation, but it has no
    // activation to read and so adds no pull.
    if (link.from >= mesh.nodes.size()) continue;
    const float pull = mesh.activation[link.from] * mesh.link_weight[i] * *factor;
    // Zero and negative pulls are left out, so retrait cannot fall below zero and a refutation
    // from a silent node is counted without being active.
    if (pull > 0.0f) {
      ++actives;
      retrait += pull;
    }
  }
  w.key("reflexion");
  w.begin_object();
  w.member_u64("doutes", doutes);
  w.member_u64("doutes_actifs", doutes_actifs);
  w.member_u64("refutations", refutations);
  w.member_u64("refutations_actives", actives);
  w.member_u64("directives", directives);
  w.member_f32("retrait", retrait);
  w.end_object();
}

void write_tally(SnapshotWriter &w, const Tally &tally) {
  w.key("tally");
  w.begin_object();
  w.member_u64("user", tally.user);
  w.member_u64("habitual", tally.habitual);
  w.member_u64("unusual", tally.unusual);
  w.end_object();
}

}  // namespace quorv::substrate::sections
