#include "perception/firewall_changes.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "organs/firewall_events.hpp"
#include "perception/awaited_signer.hpp"
#include "perception/listed_nodes.hpp"
#include "perception/perception_frame.hpp"
#include "perception/perception_platform.hpp"
#include "perception/process_setup.hpp"
#include "perception/told_findings.hpp"
#include "perception/watcher_platform.hpp"
#include "responses/isolation_rules.hpp"
#include "substrate/state/familiar.hpp"

namespace quorv::substrate {
namespace {

using organs::FirewallChange;
using organs::FirewallEvent;

constexpr std::string_view kOrgan = "parefeu";
constexpr auto kOwnChangeWindow = std::chrono::seconds(60);
constexpr std::size_t kExfiltrationSlot = 0;

enum ClueCode : std::uint8_t { absent = 0, inbound = 1, unknown_author = 2, ours_undone = 3 };

struct Clue {
  ClueCode code;
  std::string_view key;
  float weight;
};

constexpr Clue kOursUndone{ours_undone, "clue.firewall_ours_undone", 1.0f};
constexpr Clue kAbsent{absent, "clue.firewall_absent", 0.35f};
constexpr Clue kInbound{inbound, "clue.firewall_inbound", 0.45f};
constexpr Clue kUnknownAuthor{unknown_author, "clue.firewall_unknown_author", 0.3f};

constexpr std::array<std::string_view, 3> kChangeKeys = {"firewall.added", "firewall.modified", "firewall.removed"};

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

bool has(const std::vector<Clue>& clues, ClueCode code) {
  return std::ranges::any_of(clues, [&](const Clue& clue) { return clue.code == code; });
}

// A rule changed by a Microsoft-signed program outside the Windows folder is
// the system's own business; inside the Windows folder the signer excuses
// nothing, since any program can drive netsh.
bool signer_may_excuse(const FirewallEvent& record) {
  const std::string& program = record.modifying_application;
  return !program.empty() && ascii_lower(program).find("\\windows\\") == std::string::npos;
}

// The change's judgement takes the signer of the program file's latest
// reading, while no newer one is asked for; otherwise the change waits for a
// reading made since it was seen.
bool signer_read(const SubstrateState& state, const FirewallEvent& record) {
  const organs::Signatures& signatures = state.tables.signatures;
  return signatures.cache.contains(record.modifying_application) &&
         !organs::asked_for(signatures, record.modifying_application);
}

struct Judgement {
  bool away = false;
  bool recent_own_change = false;
  bool excused_by_signer = false;
};

// The record's clues, or none when it is ignored.
std::optional<std::vector<Clue>> judge(SubstrateState& state, const Judgement& moment, const FirewallEvent& record) {
  std::vector<Clue> clues;
  if (is_own_firewall_rule(state.isolation, record.rule_name)) {
    if (record.change != FirewallChange::deleted || moment.recent_own_change) return std::nullopt;
    clues.push_back(kOursUndone);
  } else if (moment.excused_by_signer) {
    return std::nullopt;
  }
  if (moment.away) clues.push_back(kAbsent);
  if (record.direction == organs::FirewallDirection::inbound && record.action_flag &&
      record.change != FirewallChange::deleted)
    clues.push_back(kInbound);
  if (!record.modifying_program.empty() && !is_familiar_program(state, record.modifying_program))
    clues.push_back(kUnknownAuthor);
  if (!has(clues, ours_undone) && clues.size() < 2) return std::nullopt;
  return clues;
}

struct Finding {
  FirewallEvent record;
  std::vector<Clue> clues;
  bool signer_unread = false;
};

bool is_serious(const std::vector<Clue>& clues) {
  return has(clues, ours_undone) || (has(clues, absent) && clues.size() >= 2);
}

float weight_of(const std::vector<Clue>& clues) {
  float weight = 0.0f;
  for (const Clue& clue : clues) weight += clue.weight;
  return std::min(weight, 1.0f);
}

std::string author(const FirewallEvent& record) {
  return record.modifying_program.empty() ? "?" : record.modifying_program;
}

// Any program can change rules by the thousand: the changes share a few nodes.
std::optional<std::uint32_t> lay_node(SubstrateState& state, Mesh& mesh, const Finding& finding) {
  const bool serious = is_serious(finding.clues);
  const float weight = weight_of(finding.clues);
  const ClueTargets targets{state.organ_nodes[0], state.hypotheses};
  return lay_listed(mesh, state.firewall_nodes, serious, [&] {
    return lay_clue(
        mesh, targets,
        CluePattern{.label = "parefeu " + author(finding.record),
                    .weight = weight,
                    .owner = kOrgan,
                    .excitation = weight,
                    .protect = serious,
                    .organ_link = 0.7f,
                    .hypothesis_links = {{kExfiltrationSlot, serious ? 0.8f : 0.45f}, {kCredentialsSlot, 0.3f}}});
  });
}

canal::InboxEvent entry(const Finding& finding, std::optional<std::uint32_t> node, std::uint64_t tick) {
  const FirewallEvent& record = finding.record;
  const bool serious = is_serious(finding.clues);
  const float weight = weight_of(finding.clues);
  const std::string program = author(record);
  std::vector<canal::TraceStep> steps;
  for (const Clue& clue : finding.clues) steps.push_back(observed_step(program, node, kOrgan, clue.key, tick));
  steps.push_back(
      observed_step(record.rule_name, node, kOrgan, kChangeKeys[static_cast<std::size_t>(record.change)], tick));
  if (finding.signer_unread) steps.push_back(signer_unread_step(program, tick));
  return round_event(std::move(steps),
                     program + " a modifie une regle du pare-feu : " + record.rule_name +
                         (finding.signer_unread ? std::string(kSignerUnread) : ""),
                     program + " / " + record.rule_name, kOrgan,
                     serious ? "event.firewall_opened" : "event.firewall_changed", tick, weight, serious ? 2 : 1);
}

// A serious change accuses. A deletion of one of the guard's own rules is
// named once an hour for each rule: only the guard makes its rules. Any other
// serious change is named once an hour for each program that made it, so a
// flood of changes by one program names it once and leaves room for the rest.
std::optional<std::string> accused(const Finding& finding) {
  if (has(finding.clues, ours_undone)) return "regle " + finding.record.rule_name;
  if (is_serious(finding.clues)) return "programme " + author(finding.record);
  return std::nullopt;
}

// The deletions of the guard's own rules first, then the other serious
// changes, then the rest, each in record order.
int rank(const Finding& finding) {
  if (has(finding.clues, ours_undone)) return 0;
  return is_serious(finding.clues) ? 1 : 2;
}

// Each finding in order of rank: the accusations take the nodes a check may
// lay before the others, and they are told whatever the others filled, those
// past the section's room at a later check. The pass's bound keeps a
// section's gravest events first, so it never folds them.
void tell(SubstrateState& state, Mesh& mesh, std::vector<Finding> findings) {
  std::ranges::stable_sort(findings, {}, rank);
  std::vector<std::pair<Finding, std::optional<std::uint32_t>>> judged;
  judged.reserve(findings.size());
  for (Finding& finding : findings) {
    const std::optional<std::uint32_t> node = lay_node(state, mesh, finding);
    judged.emplace_back(std::move(finding), node);
  }
  const auto event = [&](const auto& j) { return entry(j.first, j.second, mesh.tick); };
  std::size_t room = kSectionEvents;
  for (const auto* other : tell_accusations(
           state.round_events, state.firewall_accusations, std::span<const decltype(judged)::value_type>(judged), event,
           [](const auto& j) { return accused(j.first); }, mesh.tick, room))
    state.round_events.push_back(event(*other));
}

// Each waiting change whose author's file was read since it was seen is
// judged with that signer; one that waited its bound in vain is judged as an
// unsigned program's, and says so.
void settle_waiting_changes(SubstrateState& state, std::vector<Finding>& findings) {
  organs::Signatures& signatures = state.tables.signatures;
  std::vector<std::pair<WaitingFirewallChange, const organs::CheckedSigner*>> settled;
  std::erase_if(state.tables.pare_feu_en_attente, [&](WaitingFirewallChange& waiting) {
    const organs::CheckedSigner* read =
        organs::read_since(signatures, waiting.record.modifying_application, waiting.seen_in);
    if (read == nullptr && signatures.round - waiting.seen_in < kSignerWaitRounds) {
      queue_publisher_check(signatures, waiting.record.modifying_application);
      return false;
    }
    settled.emplace_back(std::move(waiting), read);
    return true;
  });
  for (auto& [waiting, read] : settled) {
    const Judgement judgement{.away = waiting.away,
                              .recent_own_change = waiting.recent_own_change,
                              .excused_by_signer = read != nullptr && organs::found_microsoft(*read)};
    if (auto clues = judge(state, judgement, waiting.record))
      findings.push_back({std::move(waiting.record), std::move(*clues), read == nullptr});
  }
}

}  // namespace

bool is_own_firewall_rule(const IsolationState& isolation, std::string_view rule_name) {
  return rule_name == responses::kOutboundRuleBase || rule_name == responses::kInboundRuleBase ||
         isolation.own_rule_names.contains(std::string(rule_name));
}

void firewall_changes(SubstrateState& state, Mesh& mesh) {
  PerceptionPlatform* system = state.round.perception_platform.get();
  WatcherPlatform* watchers = state.round.watchers.get();
  if (system == nullptr || watchers == nullptr) return;
  const std::optional<Instant> own_change = state.isolation.last_rule_change;
  const Judgement moment{.away = state.round.perception.presence.away(),
                         .recent_own_change = own_change && system->now() - *own_change < kOwnChangeWindow};

  const std::optional<std::uint64_t> last_seen = state.firewall_last_record;
  const std::vector<FirewallEvent> records = organs::read_firewall_events(watchers->event_log(), last_seen.value_or(0));
  for (const FirewallEvent& record : records)
    state.firewall_last_record = std::max(state.firewall_last_record.value_or(0), record.record_id);
  if (!last_seen) return;  // the first reading is where the log stands, not news

  start_listed_check(state.firewall_nodes);
  std::vector<Finding> findings;
  settle_waiting_changes(state, findings);
  organs::Signatures& signatures = state.tables.signatures;
  std::vector<WaitingFirewallChange>& waiting = state.tables.pare_feu_en_attente;
  for (const FirewallEvent& record : records) {
    Judgement judgement = moment;
    const bool may_excuse = signer_may_excuse(record) && !is_own_firewall_rule(state.isolation, record.rule_name);
    if (may_excuse && !signer_read(state, record) && waiting.size() < kWaitingFirewallChangesLimit) {
      queue_publisher_check(signatures, record.modifying_application);
      waiting.push_back({record, moment.away, moment.recent_own_change, signatures.round});
      continue;
    }
    const bool unread = may_excuse && !signer_read(state, record);
    judgement.excused_by_signer =
        may_excuse && !unread && organs::found_microsoft(signatures.cache.at(record.modifying_application));
    if (auto clues = judge(state, judgement, record)) findings.push_back({record, std::move(*clues), unread});
  }
  tell(state, mesh, std::move(findings));
}

}  // namespace quorv::substrate
