#include "perception/outgoing_flows.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "perception/process_setup.hpp"
#include "substrate/state/familiar.hpp"

namespace quorv::substrate {
namespace {

constexpr std::size_t kExfiltrationSlot = 0;
constexpr std::array<std::uint16_t, 19> kCommonPorts = {21,  22,  25,  53,  80,   110,  123,  143,  443, 465,
                                                        587, 853, 993, 995, 3478, 5222, 5223, 8080, 8443};
constexpr float kBaseWeight = 0.4f;
constexpr float kUnknownNetworkWeight = 0.3f;
constexpr float kUnusualPortWeight = 0.3f;

std::uint64_t age(std::uint64_t now, std::uint64_t tick) { return tick >= now ? 0 : now - tick; }

std::string network_label(const std::array<std::uint8_t, 3>& network) {
  return "net:" + std::to_string(network[0]) + "." + std::to_string(network[1]) + "." + std::to_string(network[2]);
}

// True when the pair was judged within the window; else it is judged now.
bool judged_lately(std::map<std::array<std::uint32_t, 4>, std::uint64_t>& recent, const organs::Connection& c,
                   std::uint64_t now) {
  const std::array<std::uint32_t, 4> key = {c.pid, c.network[0], c.network[1], c.network[2]};
  return !recent.try_emplace(key, now).second;
}

void strengthen_newcomer_unit(SubstrateState& state, Mesh& mesh, const std::string& name,
                              std::optional<std::uint32_t> flow_node) {
  const auto unit = state.tables.unites_programmes.find(name);
  if (unit == state.tables.unites_programmes.end()) return;
  excite_node(mesh, unit->second, 0.6f);
  if (const auto exfiltration = state.hypotheses[kExfiltrationSlot])
    link_nodes(mesh, unit->second, *exfiltration, LinkKind::corroboration, 0.7f);
  if (flow_node) link_nodes(mesh, unit->second, *flow_node, LinkKind::causality, 0.6f);
}

// `name` none: the process is not known by name, and nothing is said of it.
// `excused`: a program signed, or not new in this run.
void judge(SubstrateState& state, Mesh& mesh, const organs::Connection& c, const std::optional<std::string>& name,
           bool excused, bool signer_unread) {
  const std::string label = network_label(c.network);
  const bool known = is_familiar_program(state, label);
  // Known at once, so the next connection of the round to it, from any program, finds it known.
  if (!known) remember_program(state, label);
  excused = excused || !name;
  const bool common = is_common_port(c.port);
  if (common && known && excused) return;

  const std::string subject = name ? *name : "PID " + std::to_string(c.pid);
  float weight = kBaseWeight;
  if (!known) weight += kUnknownNetworkWeight;
  if (!common) weight += kUnusualPortWeight;
  const std::optional<std::uint32_t> flow_node =
      lay_clue(mesh, ClueTargets{state.organ_nodes[0], state.hypotheses},
               CluePattern{.label = "connexion sortante :" + std::to_string(c.port) + " \xE2\x80\x94 " + subject,
                           .weight = weight,
                           .owner = "flux",
                           .excitation = common ? 0.6f : 0.8f,
                           .organ_link = 0.5f,
                           .hypothesis_links = {{kExfiltrationSlot, 0.8f}}});
  if (excused) return;

  strengthen_newcomer_unit(state, mesh, *name, flow_node);
  organs::tag_process_organe(state.tables.soupcons, c.pid, *name, "flux");
  if (known) return;
  const std::string port = std::to_string(c.port);
  state.round_events.push_back(round_event(
      {},
      *name + " vers une destination inconnue (port " + port + ")" + (signer_unread ? std::string(kSignerUnread) : ""),
      *name + " (" + port + ")", "flux", "event.flow_unknown", mesh.tick, 0.4f, canal::kNotice));
}

// A newcomer's flow waits for its file's reading: a signed program's is not a
// newcomer's. Judged once it came, or as an unsigned program's after the wait.
void settle_waiting_flows(SubstrateState& state, Mesh& mesh) {
  std::vector<std::pair<WaitingFlow, const organs::CheckedSigner*>> settled;
  std::erase_if(state.tables.flux_en_attente, [&](WaitingFlow& waiting) {
    const auto read = settle_awaited(state.tables.signatures, waiting.file, kSignerWaitRounds);
    if (!read) return false;
    settled.emplace_back(std::move(waiting), *read);
    return true;
  });
  for (const auto& [waiting, read] : settled)
    judge(state, mesh, waiting.connection, waiting.name, read != nullptr && read->signer, read == nullptr);
}

void take(SubstrateState& state, Mesh& mesh, const RoundProcessFacts& facts, const organs::Connection& c) {
  const auto named = facts.names.find(c.pid);
  if (named == facts.names.end()) return judge(state, mesh, c, std::nullopt, true, false);
  const bool excused = facts.system_programs.contains(c.pid) || facts.signed_processes.contains(c.pid) ||
                       !state.tables.nouveaux_venus.contains(named->second);
  std::vector<WaitingFlow>& waiting = state.tables.flux_en_attente;
  if (!excused && waiting.size() < kWaitingFlowsLimit) {
    if (std::optional<AwaitedFile> file = awaited_file(state, facts, c.pid, kSignerWaitRounds)) {
      queue_publisher_check(state.tables.signatures, file->exe);
      waiting.push_back({c, named->second, std::move(*file)});
      return;
    }
  }
  judge(state, mesh, c, named->second, excused,
        !excused && signer_wait(state, facts, c.pid, kSignerWaitRounds) != SignerWait::settled);
}

}  // namespace

bool is_common_port(std::uint16_t port) { return std::ranges::find(kCommonPorts, port) != kCommonPorts.end(); }

void outgoing_flows(SubstrateState& state, Mesh& mesh, const RoundProcessFacts& facts,
                    const std::vector<organs::Connection>& connections) {
  const std::uint64_t now = mesh.tick;
  auto& recent = state.tables.flux_recents;
  std::erase_if(recent, [&](const auto& entry) { return age(now, entry.second) >= kFlowRepeatTicks; });
  settle_waiting_flows(state, mesh);
  for (const organs::Connection& c : connections)
    if (!judged_lately(recent, c, now)) take(state, mesh, facts, c);
}

}  // namespace quorv::substrate
