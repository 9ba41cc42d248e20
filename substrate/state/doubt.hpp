#pragma once
// Judgements on the five hypotheses at the end of every round: doubt tempers a
// hypothesis fed by one source or by its sisters alone, a hypothesis that stays
// high is reported once per episode, and a resonant ransom hypothesis turns the
// pending file bursts into questions.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "canal/inbox_event.hpp"
#include "organs/process_clues.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/pending_bursts.hpp"
#include "substrate/state/round_question.hpp"

namespace quorv::substrate {

inline constexpr std::array<std::string_view, 5> HYPOTHESES = {"hyp.exfiltration", "hyp.credentials", "hyp.resolution",
                                                               "hyp.rancon", "hyp.persistance"};
inline constexpr std::size_t kRansomSlot = 3;

using HypothesisSlots = std::array<std::optional<std::uint32_t>, 5>;  // in HYPOTHESES order

enum class DoubtMotif : std::uint8_t { siblings_only = 0, single_source = 1, siblings_dominant = 2 };

std::string_view doubt_motif_key(DoubtMotif motif);

struct DoubtSaid {
  DoubtMotif motif = DoubtMotif::siblings_only;
  std::uint64_t tick = 0;
};

// What the judgements remember between rounds.
struct DoubtBook {
  std::map<std::uint32_t, std::uint32_t> doutes;   // hypothesis node -> its "doute" node
  std::map<std::uint32_t, DoubtSaid> doutes_dits;  // "doute" node -> its last doubt event
  std::set<std::uint32_t> resonances_dites;        // hypotheses reported and not yet fallen below 0.3
};

// Everything the judgements read or fill.
struct HypothesisRound {
  const HypothesisSlots& hypotheses;
  DoubtBook& book;
  PendingBursts& pending_bursts;
  organs::Soupcons& soupcons;
  std::vector<canal::InboxEvent>& events;
  std::vector<Question>& questions;
};

// Doubt tempering of the five slots, then resonance and the ransom question, in that order.
void judge_hypotheses(HypothesisRound round, Mesh& mesh);

bool is_resonant(const Mesh& mesh, std::uint32_t index);

struct HypothesisReading {
  std::string_view label;
  float activation = 0.0f;
  bool resonant = false;
};

std::vector<HypothesisReading> hypothesis_readings(const HypothesisSlots& hypotheses, const Mesh& mesh);

struct FullHypothesisReading {
  std::string_view label;
  std::string_view doute_motif;  // empty when no doubt event was recorded
  std::uint64_t provenances = 0;
  float activation = 0.0f;
  float doute = 0.0f;
  float retrait = 0.0f;
  bool resonant = false;
};

// The readings of the present slots, one at a time, for the snapshot.
class FullHypothesisReadings {
 public:
  FullHypothesisReadings(const HypothesisSlots& hypotheses, const DoubtBook& book, const Mesh& mesh)
      : hypotheses_(hypotheses), book_(book), mesh_(mesh) {}
  std::optional<FullHypothesisReading> next_hypothesis_reading();

 private:
  const HypothesisSlots& hypotheses_;
  const DoubtBook& book_;
  const Mesh& mesh_;
  std::size_t slot_ = 0;
};

}  // namespace quorv::substrate
