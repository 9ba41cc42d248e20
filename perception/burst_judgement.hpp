#pragma once
// The clue nodes of one file sweep on hyp.rancon: what supports the ransom
// hypothesis (the sweep, a substituted extension, a breached zone, lost shadow
// copies, the user away, earlier suspicion) and what tempers it (a consent,
// a habit, a vouched publisher).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "substrate/mesh/mesh.hpp"

namespace quorv::substrate {

struct BurstAnchors {
  std::optional<std::uint32_t> hypothesis;  // hyp.rancon
  std::optional<std::uint32_t> organ;       // organe.processus
  bool lays = true;                         // false: judged and counted, no node laid
};

struct BurstFacts {
  bool shadows_recent = false;  // shadow copies lost less than 18001 ticks ago
  std::uint64_t shadows_lost = 0;
  std::uint64_t zone_breached = 0;  // 1 when a replaced-file zone holds 30 paths or more
  std::uint64_t zone_files = 0;     // paths of the largest such zone
  std::string program;              // empty for a zone judgement
  std::optional<std::string> substituted_extension;
  float substitution_share = 0.0f;
  bool never_read = false;
  std::optional<std::string> consent_label;
  float operations_per_file = 0.0f;
  bool user_away = false;
  bool already_suspect = false;
  bool habit = false;
  bool vouched = false;
};

struct BurstJudgement {
  std::optional<std::uint32_t> habit_node;
  std::optional<std::uint32_t> sweep_node;  // the sweep's own node, "rafale" and the program
  std::vector<std::uint32_t> laid;          // every node laid, tempering ones among them
  std::uint64_t corroborations = 0;
  bool strong = false;
};

inline constexpr float kSubstitutionShare = 0.75f;
inline constexpr float kStrongOperationsPerFile = 1.8f;

// A rename extension that took most renames and that the program never opened.
bool substitutes(const BurstFacts& facts);

// The sweep's own signs of encryption: several operations a file or a
// substituted extension.
bool shows_encryption(const BurstFacts& facts);

// Its own signs, or a breached zone: a sweep that may be encryption and may
// become a question.
bool strong_sweep(const BurstFacts& facts);

// The facts beside the sweep itself that its judgement lays on the
// hypothesis: a substituted extension, the user's absence and lost shadow
// copies during a strong sweep, an earlier suspicion, a breached zone.
std::uint64_t burst_corroborations(const BurstFacts& facts);

// Lays the nodes, unless the anchors say none; a node the mesh refuses, or
// not laid, is counted all the same.
BurstJudgement judge_burst(Mesh& mesh, const BurstAnchors& anchors, const BurstFacts& facts);

// The publisher's tempering of a program that is no habit of this computer,
// laid by `judge_burst` when the facts say vouched; laid by itself for a sweep
// judged before its program's signer was read. Only with the hypothesis node.
std::optional<std::uint32_t> lay_vouched_temper(Mesh& mesh, const BurstAnchors& anchors, const std::string& program);

}  // namespace quorv::substrate
