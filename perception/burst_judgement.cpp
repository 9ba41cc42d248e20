/*
 * Weighs the facts of one sweep or zone and lays them as nodes around the ransom hypothesis.
 * `judge_burst` lays the tempering nodes first, then the supporting ones, through two helpers that
 * turn a `NodeRecipe` into an excited, linked node. Strength and corroborations are computed from
 * `BurstFacts` alone, so they stay the same when the mesh takes no node.
 */
#include "perception/burst_judgement.hpp"

namespace quorv::substrate {
namespace {

constexpr float kOrganLink = 0.5f;

// The recipes below fill these fields by position, so their order matters: in the "rafale" recipe
// 0.8 is the weight, 0.5 the excitation and 0.3 the link to the hypothesis.
struct NodeRecipe {
  std::string label;
  NodeClass node_class = NodeClass::observation;
  float weight = 0.0f;
  std::string_view owner;
  float excitation = 0.0f;
  float hypothesis_link = 0.0f;
};

// A supporting clue: marked, excited, tied from the organ and to the hypothesis.
std::optional<std::uint32_t> lay_support(Mesh& mesh, const BurstAnchors& anchors, NodeRecipe recipe) {
  if (!anchors.lays) return std::nullopt;
  const NodeCreation created =
      create_node_from_text(mesh, recipe.node_class, std::move(recipe.label), recipe.weight, recipe.owner);
  // Stops before any flag, excitation or link is applied, since `created.index` is used only for a
  // node that was created.
  if (!created.created) return std::nullopt;
  mesh.nodes[created.index].flags |= kFlagPerceived;
  excite_node(mesh, created.index, recipe.excitation);
  if (anchors.organ) link_nodes(mesh, *anchors.organ, created.index, LinkKind::causality, kOrganLink);
  if (anchors.hypothesis)
    link_nodes(mesh, created.index, *anchors.hypothesis, LinkKind::corroboration, recipe.hypothesis_link);
  return created.index;
}

// A tempering node: excited and refuting the hypothesis, tied to no organ.
std::optional<std::uint32_t> lay_temper(Mesh& mesh, std::uint32_t hypothesis, bool lays, NodeRecipe recipe,
                                        bool mark) {
  if (!lays) return std::nullopt;
  const NodeCreation created =
      create_node_from_text(mesh, recipe.node_class, std::move(recipe.label), recipe.weight, recipe.owner);
  if (!created.created) return std::nullopt;
  if (mark) mesh.nodes[created.index].flags |= kFlagPerceived;
  excite_node(mesh, created.index, recipe.excitation);
  link_nodes(mesh, created.index, hypothesis, LinkKind::refutation, recipe.hypothesis_link);
  return created.index;
}

}  // namespace

std::optional<std::uint32_t> lay_vouched_temper(Mesh& mesh, const BurstAnchors& anchors, const std::string& program) {
  if (!anchors.hypothesis) return std::nullopt;
  return lay_temper(mesh, *anchors.hypothesis, anchors.lays,
               {"editeur." + program, NodeClass::familiar, 0.6f, "editeur", 0.7f, 0.22f}, false);
}

bool substitutes(const BurstFacts& facts) {
  // With 4 renames, 3 to one extension give 0.75 and pass, while 2 give 0.5 and fail. An extension
  // the program has opened fails whatever its share.
  return facts.substituted_extension && facts.substitution_share >= kSubstitutionShare && facts.never_read;
}

bool shows_encryption(const BurstFacts& facts) {
  // 36 operations over 20 files give 1.8 and are enough alone; 30 over 20 give 1.5 and then need a
  // substitution.
  return facts.operations_per_file >= kStrongOperationsPerFile || substitutes(facts);
}

bool strong_sweep(const BurstFacts& facts) { return facts.zone_breached != 0 || shows_encryption(facts); }

std::uint64_t burst_corroborations(const BurstFacts& facts) {
  const bool strong = strong_sweep(facts);
  // Ranges from 0 to 5. Absence and lost shadow copies count only beside a strong sweep, but a
  // breached zone makes it strong: a breached zone with the user away gives 2, absence alone gives
  // 0. Consent, habit and publisher take nothing off.
  return std::uint64_t{substitutes(facts)} + std::uint64_t{facts.user_away && strong} +
         std::uint64_t{facts.already_suspect} + std::uint64_t{facts.zone_breached != 0} +
         std::uint64_t{facts.shadows_recent && strong};
}

BurstJudgement judge_burst(Mesh& mesh, const BurstAnchors& anchors, const BurstFacts& facts) {
  BurstJudgement judgement;
  // Records only nodes that were really laid, and hands the index back so a caller can also keep
  // it by name.
  const auto laid = [&](std::optional<std::uint32_t> node) {
    if (node) judgement.laid.push_back(*node);
    return node;
  };
  const std::string& program = facts.program;
  // A tempering node exists only to refute the hypothesis, so none is laid without it; supporting
  // nodes can still be laid.
  if (anchors.hypothesis) {
    if (facts.consent_label)
      laid(lay_temper(mesh, *anchors.hypothesis, anchors.lays,
                      {"accord." + *facts.consent_label, NodeClass::user_request, 1.0f, "utilisateur", 0.9f, 0.9f},
                      true));
    // A habit takes the place of the publisher's tempering, so one sweep never gets both. Consent
    // is independent and can add to either.
    if (facts.habit)
      judgement.habit_node =
          laid(lay_temper(mesh, *anchors.hypothesis, anchors.lays,
                          {"habitude." + program, NodeClass::familiar, 0.7f, "habitude", 0.8f, 0.3f}, false));
    else if (facts.vouched)
      laid(lay_vouched_temper(mesh, anchors, program));
  }

  // Laid for every judgement but not counted as a corroboration.
  judgement.sweep_node =
      laid(lay_support(mesh, anchors, {"rafale " + program, NodeClass::observation, 0.8f, "fichiers", 0.5f, 0.3f}));
  if (substitutes(facts))
    laid(lay_support(
        mesh, anchors,
        {"substitution ." + *facts.substituted_extension, NodeClass::observation, 0.95f, "fichiers", 0.9f, 0.8f}));
  judgement.strong = strong_sweep(facts);
  judgement.corroborations = burst_corroborations(facts);
  // This condition and those below mirror the terms of `burst_corroborations`; change both
  // together, or the count no longer matches the clues laid.
  if (facts.user_away && judgement.strong)
    laid(lay_support(mesh, anchors,
                     {"absence pendant rafale " + program, NodeClass::observation, 0.9f, "contexte", 0.7f, 0.28f}));
  if (facts.already_suspect)
    laid(lay_support(mesh, anchors,
                     {"deja remarque " + program, NodeClass::observation, 0.85f, "substrat", 0.7f, 0.45f}));
  if (facts.zone_breached != 0)
    laid(lay_support(mesh, anchors,
                     {"zone entamee : " + std::to_string(facts.zone_files) + " fichiers remplaces",
                      NodeClass::observation, 0.85f, "fichiers", 0.8f, 0.5f}));
  if (facts.shadows_recent && judgement.strong)
    laid(lay_support(
        mesh, anchors,
        {"cliches perdus pendant rafale " + program, NodeClass::observation, 0.85f, "restauration", 0.7f, 0.32f}));
  return judgement;
}

}  // namespace quorv::substrate
