#include "perception/decoy_access.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "organs/known_programs.hpp"
#include "perception/awaited_signer.hpp"
#include "perception/former_records.hpp"
#include "perception/process_setup.hpp"

namespace quorv::substrate {
namespace {

constexpr std::uint32_t kKeepAliveRounds = 120;
// A process that went through this many files is a tool that opens everything.
constexpr std::size_t kBurstPathsOfATool = 40;
constexpr std::array<std::string_view, 4> kDecoyKindKeys = {"decoy.wallet", "decoy.password_vault",
                                                            "decoy.browser_logins", "decoy.private_key"};
constexpr std::size_t kExfiltrationSlot = 0;

std::size_t burst_paths(const StateTables& tables, std::uint32_t pid) {
  const auto burst = tables.rafales_processus.find(pid);
  return burst == tables.rafales_processus.end() ? 0 : burst->second.paths.size();
}

std::optional<std::string> optional_at(const std::map<std::uint32_t, std::string>& map, std::uint32_t pid) {
  const auto it = map.find(pid);
  return it == map.end() ? std::nullopt : std::optional(it->second);
}

void link_if(Mesh& mesh, std::uint32_t node, const std::optional<std::uint32_t>& hypothesis, float weight) {
  if (hypothesis) link_nodes(mesh, node, *hypothesis, LinkKind::corroboration, weight);
}

// Whether to ask depends on the program being a known reference program,
// which needs its signer; the rest of the report does not. A question asked
// without the signer, taken as unsigned, is said in the journal.
void ask_unless_known(SubstrateState& state, const Question& question, bool system_program,
                      const std::optional<std::string>& signer, bool signer_unread, std::uint64_t tick) {
  if (organs::known_program(question.name, system_program, signer) != organs::ProgramFamily::none) return;
  state.round.round_questions.push_back(question);
  if (!signer_unread) return;
  const std::string& name = question.name;
  state.round_events.push_back(round_event({signer_unread_step(name, tick)},
                                           name + " : question posee" + std::string(kSignerUnread), name, "confiance",
                                           "event.signer_unread", tick, 0.2f, canal::kNotice));
}

// A former process's touches are asked about by its name, as an unsigned
// program's, about no process: the pid's listed process is another.
void ask_about_former(SubstrateState& state, const std::string& name, const std::string& count, std::uint64_t tick) {
  ask_unless_known(state, Question{name, count, std::nullopt, "ask.decoy_selective", std::nullopt}, false, std::nullopt,
                   true, tick);
}

void report_selective(SubstrateState& state, Mesh& mesh, const RoundProcessFacts& facts, std::uint32_t pid,
                      const std::vector<std::uint8_t>& kinds) {
  StateTables& t = state.tables;
  const FormerProcess* former = former_of(facts, pid);
  const std::optional<std::string> known_name =
      former ? (former->name.empty() ? std::nullopt : std::optional(former->name)) : optional_at(facts.names, pid);
  const std::string name = known_name.value_or("PID " + std::to_string(pid_of_key(pid)));
  const std::string count = std::to_string(kinds.size());
  if (former) {
    ask_about_former(state, name, count, mesh.tick);
  } else {
    organs::tag_process_organe(t.soupcons, pid, name, "leurre");
    Question question{name, count, optional_at(facts.executables, pid), "ask.decoy_selective", pid};
    if (std::optional<AwaitedSigner> awaited = awaited_signer(state, facts, pid, kUrgentSignerWaitRounds))
      t.questions_leurre.push_back({std::move(question), std::move(*awaited)});
    else
      ask_unless_known(state, question, facts.system_programs.contains(pid), checked_publisher(state, facts, pid),
                       signer_wait(state, facts, pid, kUrgentSignerWaitRounds) == SignerWait::unread, mesh.tick);
  }

  std::optional<std::uint32_t> node;
  const NodeCreation created = create_node_from_text(mesh, NodeClass::observation, "leurre " + name, 1.0f, "leurre");
  if (created.created) {
    node = created.index;
    link_if(mesh, *node, state.hypotheses[kCredentialsSlot], 0.9f);
    link_if(mesh, *node, state.hypotheses[kExfiltrationSlot], 0.4f);
    link_if(mesh, *node, state.hypotheses[kRansomSlot], 0.55f);
    mesh.nodes[*node].flags |= kFlagPerceived | kFlagProtected;
    excite_node(mesh, *node, 0.9f);
    if (state.organ_nodes[0]) link_nodes(mesh, *state.organ_nodes[0], *node, LinkKind::causality, 0.8f);
  }

  const std::uint64_t tick = mesh.tick;
  std::vector<canal::TraceStep> steps;
  for (const std::uint8_t kind : kinds)
    steps.push_back(observed_step(name, node, "leurre", kDecoyKindKeys[kind], tick));
  steps.push_back(observed_step(count, node, "leurre", "trace.control_untouched", tick));
  steps.push_back(inferred_step(name, node, "substrat", "trace.decoy_conclusion", tick, LinkKind::causality));
  state.round_events.push_back(round_event(std::move(steps),
                                           name + " a ouvert " + count + " leurres et ignore le temoin", name, "leurre",
                                           "event.decoy_selective", tick, 0.85f, 2));
}

// Each waiting question whose signer came is asked unless the program is a
// known one; one whose wait ended in vain is asked as an unsigned program's.
// One whose process ended is asked about no process.
void settle_waiting_questions(SubstrateState& state, std::uint64_t tick) {
  std::erase_if(state.tables.questions_leurre, [&](WaitingDecoyQuestion& waiting) {
    const std::optional<SettledSigner> settled =
        settle_signer(state.tables.signatures, waiting.signer, kUrgentSignerWaitRounds);
    if (!settled) return false;
    if (waiting.process_ended) waiting.question.pid.reset();
    ask_unless_known(state, waiting.question, settled->system_program, settled->signer, settled->unread, tick);
    return true;
  });
}

}  // namespace

void feed_trap_touch(std::map<std::uint32_t, TrapTouch>& touches, std::uint32_t pid, std::uint8_t kind) {
  TrapTouch& touch = touches[pid];
  touch.keep_alive = kKeepAliveRounds;
  if (kind > 3)
    touch.control_touched = true;
  else if (std::ranges::find(touch.decoy_kinds, kind) == touch.decoy_kinds.end())
    touch.decoy_kinds.push_back(kind);
}

void age_trap_touches(std::map<std::uint32_t, TrapTouch>& touches) {
  std::erase_if(touches, [](auto& entry) { return entry.second.keep_alive <= 1; });
  for (auto& [pid, touch] : touches) --touch.keep_alive;
}

void decoy_access_section(SubstrateState& state, Mesh& mesh, const RoundProcessFacts& facts) {
  StateTables& t = state.tables;
  settle_waiting_questions(state, mesh.tick);
  for (auto& [pid, touch] : t.trap_touches) {
    if (touch.decoy_kinds.empty() || std::ranges::find(t.sondes_dites, pid) != t.sondes_dites.end()) continue;
    // A process that touched a canary too, or went through many files, opens
    // everything: not selective while its record lives, also once its file
    // burst has ended and it is quiet.
    touch.many_files = touch.many_files || burst_paths(t, pid) >= kBurstPathsOfATool;
    if (touch.control_touched || touch.many_files) continue;
    t.sondes_dites.push_back(pid);
    report_selective(state, mesh, facts, pid, touch.decoy_kinds);
  }
  std::erase_if(t.sondes_dites, [&](std::uint32_t pid) { return !t.trap_touches.contains(pid); });
}

}  // namespace quorv::substrate
