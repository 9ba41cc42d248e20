#include "perception/outgoing_flows.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "perception/awaited_signer.hpp"
#include "perception/former_records.hpp"
#include "perception/listed_nodes.hpp"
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
  return !recent.try_emplace(flow_key(c), now).second;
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

// Known at once, so the next connection of the round to it, from any
// program, finds it known; whether the flow waits for its signer or not.
bool network_known(SubstrateState& state, const organs::Connection& c) {
  const std::string label = network_label(c.network);
  const bool known = is_familiar_program(state, label);
  if (!known) remember_program(state, label);
  return known;
}

// A known network on a common port leaves a node only for a newcomer.
bool quiet_unless_newcomer(const organs::Connection& c, bool known) { return known && is_common_port(c.port); }

std::string flow_label(const organs::Connection& c, const std::string& subject) {
  return "connexion sortante :" + std::to_string(c.port) + " \xE2\x80\x94 " + subject;
}

// Within the flows' share of the mesh: a newcomer's flow accuses, and takes
// the place of the oldest one when the share is full.
std::optional<std::uint32_t> lay_flow_node(SubstrateState& state, Mesh& mesh, const organs::Connection& c,
                                           const std::string& subject, bool known, bool newcomer) {
  const bool common = is_common_port(c.port);
  float weight = kBaseWeight;
  if (!known) weight += kUnknownNetworkWeight;
  if (!common) weight += kUnusualPortWeight;
  return lay_listed(mesh, state.acted.flows, newcomer, [&] {
    return lay_clue(mesh, ClueTargets{state.organ_nodes[0], state.hypotheses},
                    CluePattern{.label = flow_label(c, subject),
                                .weight = weight,
                                .owner = "flux",
                                .excitation = common ? 0.6f : 0.8f,
                                .organ_link = 0.5f,
                                .hypothesis_links = {{kExfiltrationSlot, 0.8f}}});
  });
}

// What a newcomer's flow adds: its unit, the accusation (on no process once
// its process ended), and the report of a network it was the first to reach.
void judge_newcomer(SubstrateState& state, Mesh& mesh, const organs::Connection& c, const std::string& name, bool known,
                    std::optional<std::uint32_t> flow_node, bool signer_unread, bool process_ended) {
  strengthen_newcomer_unit(state, mesh, name, flow_node);
  if (!process_ended) organs::tag_process_organe(state.tables.soupcons, c.pid, name, "flux");
  if (known) return;
  const std::string port = std::to_string(c.port);
  std::vector<canal::TraceStep> steps;
  if (signer_unread) steps.push_back(signer_unread_step(name, mesh.tick));
  state.round_events.push_back(round_event(
      std::move(steps),
      name + " vers une destination inconnue (port " + port + ")" + (signer_unread ? std::string(kSignerUnread) : ""),
      name + " (" + port + ")", "flux", "event.flow_unknown", mesh.tick, 0.4f, canal::kNotice));
}

// The flow node laid when the connection was seen, unless the mesh has since
// given its slot to another node.
std::optional<std::uint32_t> node_still_laid(const Mesh& mesh, const WaitingFlow& waiting) {
  if (!waiting.node || *waiting.node >= mesh.nodes.size()) return std::nullopt;
  const MeshNode& node = mesh.nodes[*waiting.node];
  if ((node.flags & kFlagFree) != 0 || node.label != flow_label(waiting.connection, waiting.name)) return std::nullopt;
  return waiting.node;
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
  for (const auto& [waiting, read] : settled) {
    if (read != nullptr && read->signer) continue;  // excused: its node, if any, was laid when it was seen
    const organs::Connection& c = waiting.connection;
    const std::optional<std::uint32_t> node = quiet_unless_newcomer(c, waiting.known)
                                                  ? lay_flow_node(state, mesh, c, waiting.name, waiting.known, true)
                                                  : node_still_laid(mesh, waiting);
    judge_newcomer(state, mesh, c, waiting.name, waiting.known, node, read == nullptr, waiting.process_ended);
  }
}

// A former process's flow is judged by its name, as an unsigned program's,
// and tags no process: the pid's listed process is another.
void take_former(SubstrateState& state, Mesh& mesh, const organs::Connection& c, const std::string& name, bool known) {
  const bool excused = !state.tables.nouveaux_venus.contains(name);
  std::optional<std::uint32_t> node;
  if (!quiet_unless_newcomer(c, known) || !excused) node = lay_flow_node(state, mesh, c, name, known, !excused);
  if (!excused) judge_newcomer(state, mesh, c, name, known, node, true, true);
}

// The network and the flow node are taken at the record's turn; a newcomer's
// flow whose signer is awaited leaves the rest to its file's reading.
void take(SubstrateState& state, Mesh& mesh, const RoundProcessFacts& facts, const organs::Connection& c) {
  const bool known = network_known(state, c);
  const FormerProcess* former = former_of(facts, c.pid);
  if (former != nullptr && !former->name.empty()) return take_former(state, mesh, c, former->name, known);
  const auto named = former != nullptr ? facts.names.end() : facts.names.find(c.pid);
  if (named == facts.names.end()) {
    if (!quiet_unless_newcomer(c, known))
      lay_flow_node(state, mesh, c, "PID " + std::to_string(pid_of_key(c.pid)), known, false);
    return;
  }
  const std::string& name = named->second;
  const bool excused = facts.system_programs.contains(c.pid) || facts.signed_processes.contains(c.pid) ||
                       !state.tables.nouveaux_venus.contains(name);
  std::optional<AwaitedFile> file;
  if (!excused && state.tables.flux_en_attente.size() < kWaitingFlowsLimit)
    file = awaited_file(state, facts, c.pid, kSignerWaitRounds);
  std::optional<std::uint32_t> node;
  if (!quiet_unless_newcomer(c, known) || (!excused && !file))
    node = lay_flow_node(state, mesh, c, name, known, !excused);
  if (excused) return;
  if (file) {
    queue_publisher_check(state.tables.signatures, file->exe);
    state.tables.flux_en_attente.push_back({c, name, std::move(*file), known, node});
    return;
  }
  judge_newcomer(state, mesh, c, name, known, node,
                 signer_wait(state, facts, c.pid, kSignerWaitRounds) != SignerWait::settled, false);
}

}  // namespace

bool is_common_port(std::uint16_t port) { return std::ranges::find(kCommonPorts, port) != kCommonPorts.end(); }

void outgoing_flows(SubstrateState& state, Mesh& mesh, const RoundProcessFacts& facts,
                    const std::vector<organs::Connection>& connections) {
  const std::uint64_t now = mesh.tick;
  auto& recent = state.tables.flux_recents;
  std::erase_if(recent, [&](const auto& entry) { return age(now, entry.second) >= kFlowRepeatTicks; });
  start_listed_check(state.acted.flows);
  settle_waiting_flows(state, mesh);
  for (const organs::Connection& c : connections)
    if (!judged_lately(recent, c, now)) take(state, mesh, facts, c);
}

}  // namespace quorv::substrate
