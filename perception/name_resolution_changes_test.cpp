/*
 * Sets a fake picture of the hosts file and DNS servers, calls name_resolution_changes and checks
 * the events, mesh links and process tags that follow. Each check compares the picture with what
 * the state kept from earlier checks, so the order of pictures within a test is part of the case.
 * The last test runs whole perception passes instead and notes the rounds in which the name
 * resolution and the firewall log are read.
 */
#include "perception/name_resolution_changes.hpp"

#include <gtest/gtest.h>

#include "organs/firewall_events.hpp"
#include "perception/fake_perception.hpp"
#include "perception/fake_watchers.hpp"
#include "substrate/mesh/clue_probe.hpp"

namespace quorv::substrate {
namespace {

// The code under test has its own copy of this slot in an unnamed namespace, out of reach from
// here; the two must change together.
constexpr std::size_t kResolutionSlot = 2;

class NameResolutionChanges : public ::testing::Test {
 protected:
  // The baseline check has to come before a test's own picture: a first picture is recorded
  // without an event, so a change set there would go unseen.
  void SetUp() override {
    build_fixed_assemblies(state, mesh);
    state.round.perception_platform = system;
    picture({"192.168.1.1"}, "127.0.0.1 localhost\n");
    EXPECT_TRUE(check().empty()) << "the first picture is the baseline";
    facts.names = {{42, "dropper.exe"}, {43, "notepad.exe"}};
  }
  // No hosts text stands for an unreadable file, which is not the same as an empty one: an empty
  // text still gives a picture that can differ from the last.
  void picture(std::vector<std::string> servers, std::optional<std::string> hosts) {
    system->resolution.dns_servers = std::move(servers);
    system->resolution.hosts = hosts ? std::optional(organs::hosts_picture(*hosts)) : std::nullopt;
  }
  std::vector<canal::InboxEvent> check() {
    state.round_events.clear();
    name_resolution_changes(state, mesh, facts);
    return state.round_events;
  }
  std::vector<std::string_view> keys() const {
    std::vector<std::string_view> keys;
    for (const canal::InboxEvent& e : state.round_events) keys.push_back(e.key);
    return keys;
  }

  SubstrateState state;
  Mesh mesh = create_mesh();
  std::shared_ptr<FakePerception> system = std::make_shared<FakePerception>();
  RoundProcessFacts facts;
};

TEST_F(NameResolutionChanges, ANewMappingByANewcomerThatTouchedTheFileIsSuspect) {
  const NodeCreation unit = create_node(mesh, "dropper.exe", "processus");
  ASSERT_TRUE(unit.created);
  // Without this entry the opener would still count as a newcomer, but its program would be
  // neither excited nor linked to the hypothesis.
  state.tables.unites_programmes["dropper.exe"] = unit.index;
  state.tables.nouveaux_venus.insert("dropper.exe");
  state.tables.hosts_ouvreurs = {{42, 100}, {77, 110}};  // 77 has ended
  picture({"192.168.1.1"}, "127.0.0.1 localhost\n10.9.9.9 bank.example\n");

  const auto events = check();
  ASSERT_EQ(events.size(), 1u);
  const canal::InboxEvent& e = events[0];
  EXPECT_EQ(e.key, "event.hosts_changed");
  EXPECT_EQ(e.message, "hosts modifie (2 ligne(s))");
  EXPECT_EQ(e.detail, "2");
  EXPECT_EQ(e.owner, "resolution");
  // The newcomer sets the event's weight, 0.8 instead of 0.4; the 0.9 on the node below is the
  // weight of the change itself.
  EXPECT_FLOAT_EQ(e.weight, 0.8f);
  EXPECT_EQ(e.verdict, 2);
  ASSERT_EQ(e.trace.size(), 1u);
  EXPECT_EQ(e.trace[0].key, "event.hosts_changed");
  EXPECT_EQ(e.trace[0].value, "2");
  ASSERT_TRUE(e.trace[0].node);
  const std::uint32_t node = *e.trace[0].node;
  EXPECT_EQ(mesh.nodes[node].flags & (kFlagPerceived | kFlagProtected), kFlagPerceived | kFlagProtected);
  EXPECT_FLOAT_EQ(mesh.nodes[node].weight, 0.9f);
  EXPECT_FLOAT_EQ(link_weight(mesh, node, *state.hypotheses[kResolutionSlot]), 0.9f);
  EXPECT_FLOAT_EQ(link_weight(mesh, *state.organ_nodes[0], node), 0.5f);

  EXPECT_FLOAT_EQ(link_weight(mesh, unit.index, *state.hypotheses[kResolutionSlot]), 0.8f);
  EXPECT_GT(mesh.activation[unit.index], 0.0f);
  EXPECT_EQ(state.tables.soupcons.at(42).organs, (std::vector<std::string_view>{"resolution"}));
  EXPECT_TRUE(check().empty()) << "reported once";
}

TEST_F(NameResolutionChanges, TheSameChangeByAFamiliarProgramIsANotice) {
  // Pid 43 has a name, but notepad.exe is not among the newcomers, so it neither raises the weight
  // nor gets a tag.
  state.tables.hosts_ouvreurs = {{43, 100}};
  picture({"192.168.1.1"}, "127.0.0.1 localhost\n10.9.9.9 bank.example\n");
  const auto events = check();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FLOAT_EQ(events[0].weight, 0.4f);
  EXPECT_EQ(events[0].verdict, 1);
  EXPECT_TRUE(state.tables.soupcons.empty());
}

TEST_F(NameResolutionChanges, CommentsAndRemovedServersAreNoNews) {
  // Only servers absent from the previous picture are looked for, so an emptied list gives
  // nothing; the hosts text differs in comments and spacing alone, which must leave the digest as
  // it was.
  picture({}, "# a note\n127.0.0.1   localhost   # the loopback\n");
  EXPECT_TRUE(check().empty());
}

TEST_F(NameResolutionChanges, HostsFirstThenNewServersInOrderEachWithTheOpenersWeighed) {
  state.tables.nouveaux_venus.insert("dropper.exe");
  state.tables.hosts_ouvreurs = {{42, 100}};
  // The middle server is already known. The openers are weighed anew for each change, so a
  // newcomer that touched the hosts file raises the DNS events to verdict 2 as well.
  picture({"1.1.1.1", "192.168.1.1", "9.9.9.9"}, "127.0.0.1 localhost\n0.0.0.0 updates.example\n");
  const auto events = check();
  EXPECT_EQ(keys(), (std::vector<std::string_view>{"event.hosts_changed", "event.dns_added", "event.dns_added"}));
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].message, "serveur DNS nouveau 1.1.1.1");
  EXPECT_EQ(events[2].detail, "9.9.9.9");
  for (const canal::InboxEvent& e : events) EXPECT_EQ(e.verdict, 2) << e.detail;
  EXPECT_FLOAT_EQ(mesh.nodes[*events[1].trace[0].node].weight, 0.7f);
}

TEST_F(NameResolutionChanges, AHostsFileHeldForAMomentIsJudgedOnceItCanBeReadAgain) {
  picture({"192.168.1.1"}, std::nullopt);
  EXPECT_TRUE(check().empty()) << "not a change to 0 lines";
  picture({"192.168.1.1"}, "127.0.0.1 localhost\n");
  EXPECT_TRUE(check().empty()) << "unchanged all along";
  picture({"192.168.1.1"}, std::nullopt);
  EXPECT_TRUE(check().empty());
  // Compared with the picture from before the hold, since an unreadable check keeps the old one;
  // the edit is seen although the check just before had nothing to read.
  picture({"192.168.1.1"}, "127.0.0.1 localhost\n10.9.9.9 bank.example\n");
  check();
  EXPECT_EQ(keys(), (std::vector<std::string_view>{"event.hosts_changed"}));
}

TEST_F(NameResolutionChanges, AHostsFileUnreadableThreeChecksInARowIsSaidOnce) {
  picture({"192.168.1.1"}, std::nullopt);
  EXPECT_TRUE(check().empty());
  EXPECT_TRUE(check().empty()) << "two failures may be a passing hold";
  const auto events = check();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, "event.hosts_unreadable");
  EXPECT_EQ(events[0].message, "hosts illisible (3 lectures de suite)");
  EXPECT_EQ(events[0].detail, "3");
  EXPECT_EQ(events[0].owner, "resolution");
  // The count is 4 by now, and only a count of exactly 3 reports.
  EXPECT_TRUE(check().empty()) << "said once while it lasts";

  // A readable check sets the count back to 0, so three more failures reach 3 again.
  picture({"192.168.1.1"}, "127.0.0.1 localhost\n");
  EXPECT_TRUE(check().empty()) << "readable again and unchanged";
  picture({"192.168.1.1"}, std::nullopt);
  check();
  check();
  check();
  EXPECT_EQ(keys(), (std::vector<std::string_view>{"event.hosts_unreadable"})) << "a new run of failures";
}

TEST_F(NameResolutionChanges, AHostsFileThatIsNotUtf8IsAChangeToNothing) {
  // The length 6 is needed, as the string would otherwise end at the first zero byte. The literal
  // is cut so that the digits are not taken into the escapes before them.
  picture({"192.168.1.1"}, std::string("\xFF\xFE"
                                       "1\0"
                                       "2\0",
                                       6));
  const auto events = check();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "hosts modifie (0 ligne(s))");
}

// The pass reads the name resolution at round 2 and the firewall log at round
// 6, then every 120th and every 20th round.
TEST(PerceptionPass, NameResolutionAndFirewallRunAtTheirRounds) {
  PerceptionFixture f;
  auto watchers = std::make_shared<FakeWatchers>();
  f.state.round.watchers = watchers;
  watchers->events.channels[std::string(organs::kFirewallChannel)] = {
      "<EventID>2004</EventID><EventRecordID>7</EventRecordID>"};
  std::vector<int> resolution_rounds, firewall_rounds;
  // 130 rounds reach the second reading of the name resolution, 2 + 120 = 122, and the seventh of
  // the firewall log, 6 + 6 * 20 = 126.
  for (int round = 1; round <= 130; ++round) {
    // Both values are cleared before each pass, so one found after it can only come from that
    // pass.
    f.state.resolution.reset();
    f.state.firewall_last_record.reset();
    f.pass();
    if (f.state.resolution) resolution_rounds.push_back(round);
    if (f.state.firewall_last_record) firewall_rounds.push_back(round);
  }
  EXPECT_EQ(resolution_rounds, (std::vector<int>{2, 122}));
  EXPECT_EQ(firewall_rounds, (std::vector<int>{6, 26, 46, 66, 86, 106, 126}));
}

}  // namespace
}  // namespace quorv::substrate
