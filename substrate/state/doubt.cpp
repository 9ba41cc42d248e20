/*
 * Judges the hypotheses of the mesh in each round. A first pass looks at what supports each one
 * and, where the support is thin or circular, excites its doubt node and says so. A second pass
 * reports the hypotheses that resonate and, for the ransom slot, turns the pending bursts into
 * questions for the user. The round's book remembers what was already said, so a lasting situation
 * is not reported again every tick. The remaining functions read the same mesh and book without
 * changing them, to give short or full readings.
 */
#include "substrate/state/doubt.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

namespace quorv::substrate {
namespace {

// Compared with the source's activation alone, not with activation times link weight: a strongly
// linked but faint source is still ignored.
constexpr float kSourceFloor = 0.15f;
// Two thresholds keep one episode from being reported many times. It opens at 0.6 and closes below
// 0.3, so activations of 0.65, 0.45 and 0.62 in turn make a single report.
constexpr float kResonance = 0.6f;
constexpr float kResonanceEnds = 0.3f;
// Full strength of a doubt, scaled by the motif's factor: 0.35 for siblings only, 0.28 for a
// single source, 0.175 for dominant siblings.
constexpr float kDoubtExcitation = 0.35f;
constexpr std::uint64_t kDoubtRepeatTicks = 3600;  // one minute

float motif_factor(DoubtMotif motif) {
  switch (motif) {
    case DoubtMotif::siblings_only: return 1.0f;
    case DoubtMotif::single_source: return 0.8f;
    case DoubtMotif::siblings_dominant: return 0.5f;
  }
  return 0.0f;
}

bool is_hypothesis(const Mesh& mesh, std::uint32_t index) { return mesh.node_class[index] == NodeClass::hypothesis; }

// Rounds to a whole number, 62.4 giving "62". The largest finite float has 39 digits, so 64 bytes
// suffice.
std::string no_decimals(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", static_cast<double>(value));
  return text;
}

struct Support {
  float direct = 0.0f;
  float siblings = 0.0f;
  std::uint64_t provenances = 0;
};

// Sums activation times weight over the links that favour the hypothesis, keeping other hypotheses
// apart from direct sources. Provenances counts distinct owners of direct sources, not links:
// three nodes of one organ make one provenance. The weights are read by link index, so
// mesh.link_weight must stay parallel to mesh.links.
Support support_of(const Mesh& mesh, std::uint32_t hypothesis) {
  Support support;
  std::vector<std::string_view> owners;
  for (std::size_t i = 0; i < mesh.links.size(); ++i) {
    const MeshLink& link = mesh.links[i];
    if (link.to != hypothesis || link.kind == LinkKind::contradiction || link.kind == LinkKind::refutation) continue;
    // This check must come before the reads below, which index the mesh's arrays with link.from.
    if (link.from >= mesh.nodes.size()) continue;
    const float activation = mesh.activation[link.from];
    if (activation < kSourceFloor) continue;
    const float contribution = activation * mesh.link_weight[i];
    if (is_hypothesis(mesh, link.from)) {
      support.siblings += contribution;
      // A sibling adds weight but no provenance, since hypotheses that hold each other up are not
      // independent evidence.
      continue;
    }
    support.direct += contribution;
    const std::string_view owner = mesh.nodes[link.from].owner;
    if (std::ranges::find(owners, owner) == owners.end()) owners.push_back(owner);
  }
  support.provenances = owners.size();
  return support;
}

// The order of the tests decides. One provenance gives single_source even when siblings outweigh
// it; none gives siblings_only, or no doubt at all if nothing supports the hypothesis. From two
// provenances on, siblings must be strictly heavier: 0.5 against 0.4 raises a doubt, 0.4 against
// 0.4 does not.
std::optional<DoubtMotif> doubt_motif(const Support& support) {
  if (support.provenances == 1) return DoubtMotif::single_source;
  if (support.provenances == 0)
    return support.siblings > 0.0f ? std::optional(DoubtMotif::siblings_only) : std::nullopt;
  return support.siblings > support.direct ? std::optional(DoubtMotif::siblings_dominant) : std::nullopt;
}

// Leaves quietly when the slot has no hypothesis, when the book knows no doubt node for it, or
// when its support gives no motif.
void temper(HypothesisRound& round, Mesh& mesh, std::size_t slot) {
  const std::optional<std::uint32_t> hypothesis = round.hypotheses[slot];
  if (!hypothesis) return;
  const auto doute_entry = round.book.doutes.find(*hypothesis);
  if (doute_entry == round.book.doutes.end()) return;
  const std::uint32_t doute = doute_entry->second;

  const Support support = support_of(mesh, *hypothesis);
  const std::optional<DoubtMotif> motif = doubt_motif(support);
  if (!motif) return;
  const float factor = motif_factor(*motif);
  // Done before the repeat check on purpose of effect: the doubt keeps acting on the mesh in every
  // round where the motif holds, while its event is held back.
  excite_node(mesh, doute, factor * kDoubtExcitation);

  const std::uint64_t now = mesh.tick;
  const auto said = round.book.doutes_dits.find(doute);
  // Silence applies to the same motif alone. A changed motif is told at once, and the entry
  // written below restarts the delay.
  if (said != round.book.doutes_dits.end() && said->second.motif == *motif) {
    // If the recorded tick is ahead of the current one, the age is taken as 0, where the unsigned
    // subtraction would wrap to a huge age and let the event through.
    const std::uint64_t age = now > said->second.tick ? now - said->second.tick : 0;
    if (age < kDoubtRepeatTicks) return;
  }
  round.book.doutes_dits.insert_or_assign(doute, DoubtSaid{*motif, now});

  const std::string count = std::to_string(support.provenances);
  canal::InboxEvent event;
  event.trace.push_back(canal::TraceStep{.value = count,
                                         .node = doute,
                                         .organ = "doute",
                                         .key = doubt_motif_key(*motif),
                                         .tick = now,
                                         .inferred = true,
                                         .relation = static_cast<std::uint8_t>(LinkKind::refutation)});
  event.message = std::string(HYPOTHESES[slot]) + " temperee : " + count + " provenance(s) distincte(s)";
  event.detail = count;
  event.owner = "doute";
  event.key = doubt_motif_key(*motif);
  event.tick = now;
  event.weight = factor;
  event.verdict = canal::kNotice;
  round.events.push_back(std::move(event));
}

// `unweighed`: asked without the resonance, the mesh too short of energy to weigh the sweep.
void raise_ransom_question(HypothesisRound& round, const Mesh& mesh, std::uint32_t rancon, BurstQuestion burst,
                           bool unweighed) {
  const std::uint64_t now = mesh.tick;
  // The pid of an ended process may already belong to another program, so it is neither tagged nor
  // put in the question. The name and the executable still identify the program to the user.
  const std::optional<std::uint32_t> pid = burst.process_ended ? std::nullopt : std::optional(burst.pid);
  if (pid) organs::tag_process_organe(round.soupcons, *pid, burst.name, "fichiers");
  round.questions.push_back(Question{.name = burst.name,
                                     .detail = std::to_string(burst.files),
                                     .exe = burst.exe,
                                     .reason = "ask.encryption_burst",
                                     .pid = pid});
  canal::InboxEvent event;
  // Only the trace is moved out; the name and the counts of the burst are still read below.
  event.trace = std::move(burst.trace);
  // This step goes in before the conclusion, which therefore remains the last step of the trace in
  // both cases.
  if (unweighed)
    event.trace.push_back(canal::TraceStep{.value = std::to_string(burst.rounds_waited),
                                           .node = rancon,
                                           .organ = "substrat",
                                           .key = "trace.burst_unweighed",
                                           .tick = now,
                                           .inferred = true,
                                           .relation = static_cast<std::uint8_t>(LinkKind::causality)});
  event.trace.push_back(canal::TraceStep{.value = burst.name,
                                         .node = rancon,
                                         .organ = "substrat",
                                         .key = "trace.burst_conclusion",
                                         .tick = now,
                                         .inferred = true,
                                         .relation = static_cast<std::uint8_t>(LinkKind::causality)});
  event.message = burst.name + " a parcouru " + std::to_string(burst.files) + " fichiers dans " +
                  std::to_string(burst.folders) + " dossiers" +
                  (unweighed ? " (maillage a court d'energie : demande sans attendre hyp.rancon)" : "");
  event.detail = burst.name;
  event.owner = "fichiers";
  event.key = "event.encryption_burst";
  event.tick = now;
  // The hypothesis's own activation, capped at 1. A question asked without the resonance can thus
  // carry a low weight.
  event.weight = std::min(mesh.activation[rancon], 1.0f);
  event.verdict = canal::kSuspect;
  round.events.push_back(std::move(event));
}

// While the mesh is short of energy, hyp.rancon may never resonate, whatever
// the sweeps: a question that waited its bound is asked without it, but only
// where the mesh at full energy would have asked it too.
void raise_unweighed_questions(HypothesisRound& round, const Mesh& mesh, std::uint32_t rancon) {
  // At the other regimes a burst simply stays pending until the hypothesis resonates.
  if (mesh.regime != MeshRegime::frugal && mesh.regime != MeshRegime::critical) return;
  PendingBursts& pending = round.pending_bursts;
  // Bursts that must still wait move to the front and the due ones to the back, both groups
  // keeping their order. The returned range starts at the first due burst.
  const auto first_due = std::ranges::stable_partition(pending, [](const BurstQuestion& q) {
                           return !may_be_asked_unweighed(q);
                         }).begin();
  // Due bursts are moved out before the erase, which would otherwise destroy them.
  std::vector<BurstQuestion> due(std::make_move_iterator(first_due), std::make_move_iterator(pending.end()));
  pending.erase(first_due, pending.end());
  for (BurstQuestion& question : due) raise_ransom_question(round, mesh, rancon, std::move(question), true);
}

// The report of an episode of resonance, once, when it starts.
void report_resonance(HypothesisRound& round, const Mesh& mesh, std::size_t slot, std::uint32_t hypothesis) {
  // The sources listed here are not those of support_of: contradicting and refuting links appear
  // too, with their kind in the relation, and entries go by link, so a node linked twice appears
  // twice. Faint or unlabelled sources are left out.
  const float activation = mesh.activation[hypothesis];
  const std::uint64_t now = mesh.tick;
  canal::InboxEvent event;
  for (const MeshLink& link : mesh.links) {
    if (link.to != hypothesis || link.from >= mesh.nodes.size()) continue;
    const MeshNode& source = mesh.nodes[link.from];
    if (mesh.activation[link.from] < kSourceFloor || source.label.empty()) continue;
    const bool sibling = is_hypothesis(mesh, link.from);
    event.trace.push_back(canal::TraceStep{.value = source.label,
                                           .node = link.from,
                                           .organ = sibling ? "substrat" : source.owner,
                                           .key = "trace.resonance_source",
                                           .tick = now,
                                           .inferred = sibling,
                                           .relation = static_cast<std::uint8_t>(link.kind)});
  }
  // Counted before the conclusion is added: two sources give the detail "2" and a trace of three
  // steps.
  const std::string sources = std::to_string(event.trace.size());
  event.trace.push_back(canal::TraceStep{.value = no_decimals(activation * 100.0f),
                                         .node = hypothesis,
                                         .organ = "substrat",
                                         .key = "trace.resonance_conclusion",
                                         .tick = now,
                                         .inferred = true,
                                         .relation = static_cast<std::uint8_t>(LinkKind::corroboration)});
  event.message = std::string(HYPOTHESES[slot]) + " : " + sources + " source(s)";
  event.detail = sources;
  event.owner = "hypothese";
  event.key = HYPOTHESES[slot];
  event.tick = now;
  event.weight = std::min(activation, 1.0f);
  event.verdict = canal::kSuspect;
  round.events.push_back(std::move(event));
}

// A resonant hypothesis is reported once per episode. Each sweep's question is
// raised whenever it is ready while hyp.rancon resonates: at the episode's
// start, or later in it when the sweep's program's signer came after its
// nodes had made the hypothesis resonate.
void resonate(HypothesisRound& round, const Mesh& mesh, std::size_t slot) {
  const std::optional<std::uint32_t> hypothesis = round.hypotheses[slot];
  if (!hypothesis || *hypothesis >= mesh.nodes.size()) return;
  if (!is_resonant(mesh, *hypothesis)) {
    // Between the two thresholds the entry stays in the book, so a return to resonance continues
    // the same episode. An inhibited node is not resonant either, yet its episode stays open until
    // its activation falls below 0.3.
    if (mesh.activation[*hypothesis] < kResonanceEnds) round.book.resonances_dites.erase(*hypothesis);
    if (slot == kRansomSlot) raise_unweighed_questions(round, mesh, *hypothesis);
    return;
  }
  // insert() reports true for a new entry alone, which limits the report to the first round of the
  // episode.
  if (round.book.resonances_dites.insert(*hypothesis).second) report_resonance(round, mesh, slot, *hypothesis);
  if (slot != kRansomSlot) return;
  // The pending list is emptied before the questions are raised, so a burst is asked about once
  // even if the resonance lasts for many rounds.
  PendingBursts bursts = std::exchange(round.pending_bursts, {});
  for (BurstQuestion& burst : bursts) raise_ransom_question(round, mesh, *hypothesis, std::move(burst), false);
}

}  // namespace

std::string_view doubt_motif_key(DoubtMotif motif) {
  switch (motif) {
    case DoubtMotif::siblings_only: return "event.doubt_siblings_only";
    case DoubtMotif::single_source: return "event.doubt_single_source";
    case DoubtMotif::siblings_dominant: return "event.doubt_siblings_dominant";
  }
  return {};
}

// The threshold is inclusive. The index is not checked here: callers must pass one that exists in
// the mesh.
bool is_resonant(const Mesh& mesh, std::uint32_t index) {
  return is_hypothesis(mesh, index) && mesh.state[index] != NodeState::inhibited &&
         mesh.activation[index] >= kResonance;
}

void judge_hypotheses(HypothesisRound round, Mesh& mesh) {
  // Two full passes, not one: the doubts of all slots are excited before the first resonance is
  // read, so what a slot sees does not depend on its place in the list.
  for (std::size_t slot = 0; slot < HYPOTHESES.size(); ++slot) temper(round, mesh, slot);
  for (std::size_t slot = 0; slot < HYPOTHESES.size(); ++slot) resonate(round, mesh, slot);
}

std::vector<HypothesisReading> hypothesis_readings(const HypothesisSlots& hypotheses, const Mesh& mesh) {
  // Read every tick: one allocation, not one per growth step.
  std::vector<HypothesisReading> readings;
  readings.reserve(HYPOTHESES.size());
  for (std::size_t slot = 0; slot < HYPOTHESES.size(); ++slot) {
    // Slots without a valid node are skipped, so the result can be shorter than HYPOTHESES;
    // readers must match by label, not by position.
    if (!hypotheses[slot] || *hypotheses[slot] >= mesh.nodes.size()) continue;
    const std::uint32_t index = *hypotheses[slot];
    readings.push_back({HYPOTHESES[slot], mesh.activation[index], is_resonant(mesh, index)});
  }
  return readings;
}

// Yields one reading per call and keeps its place in slot_ between calls. Slots without a valid
// node are passed over, and once the slots run out further calls keep returning nullopt.
std::optional<FullHypothesisReading> FullHypothesisReadings::next_hypothesis_reading() {
  for (; slot_ < HYPOTHESES.size(); ++slot_) {
    const std::optional<std::uint32_t> index = hypotheses_[slot_];
    if (!index || *index >= mesh_.nodes.size()) continue;
    FullHypothesisReading reading;
    // The increment belongs here because the return below skips the loop's own; without it the
    // next call would read the same slot again.
    reading.label = HYPOTHESES[slot_++];
    std::vector<std::string_view> owners;
    for (std::size_t i = 0; i < mesh_.links.size(); ++i) {
      const MeshLink& link = mesh_.links[i];
      if (link.to != *index || link.from >= mesh_.nodes.size()) continue;
      const float source = mesh_.activation[link.from];
      const std::string_view owner = mesh_.nodes[link.from].owner;
      if (link.kind == LinkKind::contradiction) {
        // No floor applies to opposing links, so faint sources count too, as do hypotheses. A
        // weight of 0.8 and an activation of 0.5 withdraw 0.3 here, and 0.28 for a refutation.
        reading.retrait += mesh_.link_weight[i] * source * 0.75f;
      } else if (link.kind == LinkKind::refutation) {
        reading.retrait += mesh_.link_weight[i] * source * 0.7f;
      } else if (!is_hypothesis(mesh_, link.from) && source >= kSourceFloor &&
                 std::ranges::find(owners, owner) == owners.end()) {
        owners.push_back(owner);
      }
    }
    reading.provenances = owners.size();
    // The doubt's activation is current, but its motif is the one last told by temper, not a fresh
    // judgement of the support.
    if (const auto doute = book_.doutes.find(*index); doute != book_.doutes.end()) {
      if (doute->second < mesh_.nodes.size()) reading.doute = mesh_.activation[doute->second];
      if (const auto said = book_.doutes_dits.find(doute->second); said != book_.doutes_dits.end())
        reading.doute_motif = doubt_motif_key(said->second.motif);
    }
    reading.activation = mesh_.activation[*index];
    reading.resonant = is_resonant(mesh_, *index);
    return reading;
  }
  return std::nullopt;
}

}  // namespace quorv::substrate
