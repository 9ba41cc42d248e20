/*
 * Checks how a round's connections become flow nodes, links, accusations and round events. A
 * fixture holds one mesh, one state and one set of process facts, and a test calls its round
 * helper one or more times, so networks, recent judgements and waiting flows carry over from call
 * to call. Time moves only when a test changes it: the mesh tick drives the repeat window, while
 * the signature round drives the wait for a signer.
 */
#include "perception/outgoing_flows.hpp"

#include <gtest/gtest.h>

#include "perception/process_setup.hpp"
#include "substrate/mesh/clue_probe.hpp"
#include "substrate/state/familiar.hpp"
#include "substrate/state/fixed_assemblies.hpp"

namespace quorv::substrate {
namespace {

// Three named processes, of which 10 and 12 are newcomers and 11 is not. The fixed assemblies are
// built first because the tests dereference the organ node and the exfiltration hypothesis. No
// executable path is given here, so a newcomer's flow is judged at once unless the test supplies
// what the wait needs.
struct FlowFixture {
  FlowFixture() {
    build_fixed_assemblies(state, mesh);
    mesh.tick = 10'000;
    facts.names = {{10, "nouveau.exe"}, {11, "ancien.exe"}, {12, "autre.exe"}};
    state.tables.nouveaux_venus = {"nouveau.exe", "autre.exe"};
  }
  // Outgoing_flows only appends events, so they are cleared first and the result holds this call's
  // alone. An empty list of connections is still useful: it lets the waiting flows settle.
  std::vector<canal::InboxEvent> round(std::vector<organs::Connection> connections) {
    state.round_events.clear();
    outgoing_flows(state, mesh, facts, connections);
    return state.round_events;
  }
  // Skips freed slots, which may still carry an old owner. The pointers lead into mesh.nodes, so
  // take an index before a later round, which may add nodes and move the storage.
  std::vector<const MeshNode*> flow_nodes() const {
    std::vector<const MeshNode*> nodes;
    for (const MeshNode& node : mesh.nodes)
      if (node.owner == "flux" && !(node.flags & kFlagFree)) nodes.push_back(&node);
    return nodes;
  }
  // The pointer must come from this mesh's own node vector, since the index is a pointer
  // difference.
  std::uint32_t index_of(const MeshNode* node) const { return static_cast<std::uint32_t>(node - mesh.nodes.data()); }
  // Links and their weights sit in parallel arrays under the same index. A missing link gives -1,
  // which no expected weight equals, so the comparison fails instead of reading a stray value.
  float link_weight(std::uint32_t from, std::uint32_t to, LinkKind kind) const {
    for (std::size_t i = 0; i < mesh.links.size(); ++i) {
      const MeshLink& link = mesh.links[i];
      if (link.from == from && link.to == to && link.kind == kind) return mesh.link_weight[i];
    }
    return -1.0f;
  }

  Mesh mesh = create_mesh();
  SubstrateState state;
  RoundProcessFacts facts;
};

// The fixture stays a plain struct so that the table test can build a new one for each case, while
// the other tests inherit it.
class OutgoingFlows : public ::testing::Test, protected FlowFixture {};

TEST(OutgoingFlowOutcome, ByNetworkPortAndProgram) {
  struct Case {
    bool known;
    std::uint16_t port;
    std::uint32_t pid;  // 10 a newcomer, 11 excused
    std::optional<float> weight;
    bool event;
  };
  // Weights start at 0.4, plus 0.3 for an unknown network and 0.3 for an unusual port. An unknown
  // network on 443 gives 0.4f + 0.3f, which is 0.70000005f in float, hence the exact literal. The
  // quiet case, known network and common port, leaves a node for pid 10 but none for pid 11.
  const Case cases[] = {
      {true, 443, 11, std::nullopt, false}, {true, 443, 10, 0.4f, false},        {true, 4444, 11, 0.70000005f, false},
      {false, 443, 11, 0.70000005f, false}, {false, 443, 10, 0.70000005f, true}, {false, 4444, 11, 1.0f, false},
      {false, 4444, 10, 1.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.known) + " " + std::to_string(c.port) + " " + std::to_string(c.pid));
    // A new state per case: the network learned in one case would otherwise be known in the next.
    FlowFixture f;
    if (c.known) remember_program(f.state, "net:93.184.216");
    const auto events = f.round({{c.pid, c.port, {93, 184, 216}}});
    const auto nodes = f.flow_nodes();
    const SubstrateState& state = f.state;
    EXPECT_TRUE(is_familiar_program(state, "net:93.184.216")) << "the network is known afterwards";
    if (!c.weight) {
      EXPECT_TRUE(nodes.empty());
      EXPECT_TRUE(events.empty());
      continue;
    }
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->label,
              "connexion sortante :" + std::to_string(c.port) + " \xE2\x80\x94 " + f.facts.names.at(c.pid));
    EXPECT_EQ(nodes[0]->weight, *c.weight);
    EXPECT_TRUE(nodes[0]->flags & kFlagPerceived);
    const std::uint32_t node = f.index_of(nodes[0]);
    EXPECT_FLOAT_EQ(f.link_weight(*state.organ_nodes[0], node, LinkKind::causality), 0.5f);
    EXPECT_FLOAT_EQ(f.link_weight(node, *state.hypotheses[0], LinkKind::corroboration), 0.8f);
    // One excitation leaves 0.35 times its strength: 0.21 for port 443 and 0.28 for port 4444.
    EXPECT_FLOAT_EQ(nodes[0]->fatigue, 0.35f * (c.port == 443 ? 0.6f : 0.8f)) << "excited once";
    ASSERT_EQ(events.size(), c.event ? 1u : 0u);
    if (c.event) {
      const canal::InboxEvent& e = events[0];
      EXPECT_EQ(e.key, "event.flow_unknown");
      EXPECT_EQ(e.message, "nouveau.exe vers une destination inconnue (port " + std::to_string(c.port) + ")");
      EXPECT_EQ(e.detail, "nouveau.exe (" + std::to_string(c.port) + ")");
      EXPECT_EQ(e.owner, "flux");
      EXPECT_FLOAT_EQ(e.weight, 0.4f);
      EXPECT_EQ(e.verdict, canal::kNotice);
      EXPECT_TRUE(e.trace.empty());
    }
    // The accusation does not depend on the report: pid 10 on a known network raises no event but
    // is still tagged.
    EXPECT_EQ(state.tables.soupcons.contains(10), c.pid == 10) << "a newcomer is accused by the flows";
  }
}

TEST_F(OutgoingFlows, ANewcomersUnitCarriesItsFlows) {
  const NodeCreation unit = create_node(mesh, "nouveau.exe", "processus");
  // Units are found by program name, so this entry must exist before the round for the links to be
  // made.
  state.tables.unites_programmes["nouveau.exe"] = unit.index;
  round({{10, 443, {1, 2, 3}}});
  const std::uint32_t flow = index_of(flow_nodes().at(0));
  EXPECT_FLOAT_EQ(link_weight(unit.index, *state.hypotheses[0], LinkKind::corroboration), 0.7f);
  EXPECT_FLOAT_EQ(link_weight(unit.index, flow, LinkKind::causality), 0.6f);
  EXPECT_FLOAT_EQ(mesh.nodes[unit.index].fatigue, 0.35f * 0.6f);
  EXPECT_EQ(state.tables.soupcons.at(10).organs, (std::vector<std::string_view>{"flux"}));
}

// The first judgement is at tick 10,000. At 11,799 its age is 1,799 and the entry still blocks; at
// 11,800 it is 1,800 and is erased. The blocked attempt must not renew the entry's tick, or the
// last round would be skipped too.
TEST_F(OutgoingFlows, OneJudgementPerProcessAndNetworkWithinTheWindow) {
  EXPECT_EQ(round({{10, 443, {5, 6, 7}}, {10, 4444, {5, 6, 7}}}).size(), 1u) << "another port, same /24";
  EXPECT_EQ(flow_nodes().size(), 1u);
  mesh.tick += kFlowRepeatTicks - 1;
  round({{10, 4444, {5, 6, 7}}});
  EXPECT_EQ(flow_nodes().size(), 1u);
  mesh.tick += 1;
  EXPECT_TRUE(round({{10, 4444, {5, 6, 7}}}).empty()) << "judged again, the network known by then";
  ASSERT_EQ(flow_nodes().size(), 2u);
  // 0.4 for the base and 0.3 for port 4444; the network no longer adds anything.
  EXPECT_FLOAT_EQ(flow_nodes()[1]->weight, 0.70000005f);
  EXPECT_EQ(state.tables.flux_recents.size(), 1u);
}

TEST_F(OutgoingFlows, OnlyTheFirstProgramFindsANewNetworkUnknown) {
  // The order matters: pid 12 makes the network known before pid 10 is judged. Both are judged
  // because the repeat key includes the process.
  const auto events = round({{12, 443, {8, 9, 10}}, {10, 443, {8, 9, 10}}});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].detail, "autre.exe (443)");
  EXPECT_EQ(flow_nodes().size(), 2u) << "the second is still a newcomer's flow";
}

// Newcomers are looked up by name, so a pid absent from the names cannot be one; its node shows
// the pid instead.
TEST_F(OutgoingFlows, AProcessWithoutANameIsExcused) {
  EXPECT_TRUE(round({{77, 4444, {8, 9, 10}}}).empty());
  ASSERT_EQ(flow_nodes().size(), 1u);
  EXPECT_EQ(flow_nodes()[0]->label, "connexion sortante :4444 \xE2\x80\x94 PID 77");
  EXPECT_TRUE(state.tables.soupcons.empty());
}

TEST_F(OutgoingFlows, SignedAndSystemProcessesAreExcused) {
  // Both names stay in the newcomer table, so only these two sets can excuse the processes.
  facts.signed_processes = {10};
  facts.system_programs = {12};
  EXPECT_TRUE(round({{10, 443, {1, 1, 1}}, {12, 443, {1, 1, 2}}}).empty());
  EXPECT_TRUE(state.tables.soupcons.empty());
}

// A newcomer's flow in the round its process is met waits for its file's
// reading: a signed program's flow is then excused, an unsigned one's judged
// as a newcomer's; one never read is judged after the wait, saying so.
TEST_F(OutgoingFlows, ANewcomersFlowWaitsForItsFilesReading) {
  organs::Signatures& signatures = state.tables.signatures;
  signatures.round = 1;
  const std::array<std::uint32_t, 3> pids = {10, 12, 13};
  facts.names[13] = "lent.exe";
  state.tables.nouveaux_venus.insert("lent.exe");
  // The wait needs a path to queue and the round in which the process was met, here the current
  // signature round.
  for (const std::uint32_t pid : pids) {
    facts.executables[pid] = "C:\\Users\\u\\" + facts.names.at(pid);
    state.round.perception.process_memory.by_pid[pid].facts.publisher.met_in = 1;
  }
  EXPECT_TRUE(round({{10, 443, {1, 1, 1}}, {12, 443, {1, 1, 2}}, {13, 443, {1, 1, 3}}}).empty());
  EXPECT_EQ(state.tables.flux_en_attente.size(), 3u);
  EXPECT_EQ(organs::queued_paths(signatures).size(), 3u);

  signatures.round = 2;
  // An entry with a signer excuses the flow, and an entry without one means the file was read and
  // is unsigned. The third program has no entry, so it goes on waiting.
  signatures.cache["C:\\Users\\u\\nouveau.exe"] = {.signer = "Editeur", .read_in = 1};
  signatures.cache["C:\\Users\\u\\autre.exe"] = {.read_in = 1};
  std::vector<std::string> reported;
  for (const canal::InboxEvent& event : round({})) reported.push_back(event.message);
  EXPECT_EQ(reported, (std::vector<std::string>{"autre.exe vers une destination inconnue (port 443)"}));
  EXPECT_FALSE(state.tables.soupcons.contains(10)) << "signed";

  // The wait is now used up for a process met in round 1, so the last flow is judged without a
  // reading.
  signatures.round = 1 + kSignerWaitRounds;
  reported.clear();
  for (const canal::InboxEvent& event : round({})) reported.push_back(event.message);
  EXPECT_EQ(reported,
            (std::vector<std::string>{"lent.exe vers une destination inconnue (port 443) (signataire non lu)"}));
  EXPECT_EQ(step_keys(state.round_events.at(0)), (std::vector<std::string_view>{"trace.signer_unread"}));
  EXPECT_TRUE(state.tables.flux_en_attente.empty());
}

// A newcomer's flow that waits for its signer takes the network as it found
// it, and lays its node, when it is seen: a familiar program reaching the same
// /24 in that round finds it known, and the newcomer still reports it.
TEST_F(OutgoingFlows, AWaitingNewcomerKeepsTheNetworkItFoundUnknown) {
  organs::Signatures& signatures = state.tables.signatures;
  signatures.round = 1;
  facts.executables[10] = "C:\\Users\\u\\nouveau.exe";
  state.round.perception.process_memory.by_pid[10].facts.publisher.met_in = 1;
  const NodeCreation unit = create_node(mesh, "nouveau.exe", "processus");
  state.tables.unites_programmes["nouveau.exe"] = unit.index;
  // Pid 10 comes first, so it finds the network unknown and pid 11 finds it known. In the reverse
  // order pid 11 would leave the node and pid 10 would have nothing to report.
  EXPECT_TRUE(round({{10, 443, {203, 0, 113}}, {11, 443, {203, 0, 113}}}).empty());
  ASSERT_EQ(flow_nodes().size(), 1u) << "the familiar program's flow is quiet: the network is known by then";
  EXPECT_EQ(flow_nodes()[0]->label, "connexion sortante :443 \xE2\x80\x94 nouveau.exe");
  EXPECT_FLOAT_EQ(flow_nodes()[0]->weight, 0.70000005f);
  // Kept as an index because the settling round below could move the nodes.
  const std::uint32_t flow = index_of(flow_nodes()[0]);

  signatures.round = 2;
  signatures.cache["C:\\Users\\u\\nouveau.exe"] = {.read_in = 1};  // read: unsigned
  const auto events = round({});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, "event.flow_unknown");
  EXPECT_EQ(events[0].detail, "nouveau.exe (443)");
  EXPECT_TRUE(events[0].trace.empty()) << "its signer was read";
  EXPECT_EQ(flow_nodes().size(), 1u) << "no second node";
  // This link is made only at settlement, which shows that the node laid in the first round was
  // found again by its slot and label.
  EXPECT_FLOAT_EQ(link_weight(unit.index, flow, LinkKind::causality), 0.6f);
  EXPECT_TRUE(state.tables.soupcons.contains(10));
}

}  // namespace
}  // namespace quorv::substrate
