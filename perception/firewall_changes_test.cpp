/*
 * Drives firewall_changes with recorded event XML and fake platforms, then checks the inbox
 * events, the mesh nodes and the changes left waiting. The fixture builds the mesh targets, marks
 * two programs as read and unsigned, and spends the first check on the baseline, so that a test's
 * own records count as news. Most tests then log one change and run one check. The last test
 * leaves authors unread on purpose and moves the signature readings and rounds forward by hand.
 */
#include "perception/firewall_changes.hpp"

#include <gtest/gtest.h>

#include "organs/firewall_events.hpp"
#include "perception/fake_perception.hpp"
#include "perception/fake_watchers.hpp"
#include "substrate/mesh/clue_probe.hpp"
#include "substrate/state/familiar.hpp"
#include "substrate/state/isolation_lift.hpp"

namespace quorv::substrate {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kOutboundRule = "Quorvane - isolement (sortant)";

// The defaults describe an inbound rule added by an unfamiliar program. That gives two clues, just
// enough for an event with the user at the keyboard, so a case only has to name what differs.
struct Change {
  std::string rule = "Rule";
  std::string id = "2004";  // added
  std::string application = "C:\\Tools\\tool.exe";
  std::string direction = "1";  // inbound
  std::string action;           // 1 allow-bypass, 2 block, 3 allow; empty: no such field
};

// An empty action leaves the field out altogether. The tests expect such an inbound rule to count
// as opening the machine, just like one with action 3.
std::string change_xml(std::uint64_t record, const Change& c) {
  return "<Event><System><EventID>" + c.id + "</EventID><EventRecordID>" + std::to_string(record) +
         "</EventRecordID></System><EventData><Data Name='RuleName'>" + c.rule + "</Data><Data Name='Direction'>" +
         c.direction + "</Data><Data Name='ModifyingApplication'>" + c.application + "</Data>" +
         (c.action.empty() ? "" : "<Data Name='Action'>" + c.action + "</Data>") + "</EventData></Event>";
}

class FirewallChanges : public ::testing::Test {
 protected:
  // The assemblies come first because the clue nodes are linked to the organ node and the
  // hypotheses they create. The programs must be in the signature cache before a test logs
  // changes: an author outside the Windows folder that was not read would have its change put on
  // the waiting list instead of judged.
  void SetUp() override {
    build_fixed_assemblies(state, mesh);
    state.round.perception_platform = system;
    state.round.watchers = watchers;
    at_keyboard();
    // The authors of most changes here were read, unsigned.
    for (const char* program : {"C:\\Tools\\tool.exe", "C:\\P\\familiar.exe"})
      state.tables.signatures.cache[program] = {.identity = organs::FileIdentity{1, 1, 1}};
    log_change(10, {});
    check();  // the baseline
    EXPECT_EQ(state.firewall_last_record, 10u);
  }
  // One second of idle time counts as present, and the five minutes set below count as away.
  void at_keyboard() { state.round.perception.presence.idle_ms = 1000; }
  void away() { state.round.perception.presence.idle_ms = 300000; }
  void log_change(std::uint64_t record, const Change& c) {
    auto& events = watchers->events.channels[std::string(organs::kFirewallChannel)];
    // Put in front, so the channel holds its newest record first.
    events.insert(events.begin(), change_xml(record, c));
  }
  // firewall_changes appends to round_events, so they are cleared first and the result holds this
  // check's events alone. They stay in the state afterwards, where a test can still read them.
  std::vector<canal::InboxEvent> check() {
    state.round_events.clear();
    firewall_changes(state, mesh);
    return state.round_events;
  }
  // The number goes up before use, so the first change is record 11, just past the baseline's 10.
  // A record numbered at or below the last one seen would not be news.
  std::vector<canal::InboxEvent> check_one(const Change& c) {
    log_change(++record_, c);
    return check();
  }
  SubstrateState state;
  Mesh mesh = create_mesh();
  std::shared_ptr<FakePerception> system = std::make_shared<FakePerception>();
  std::shared_ptr<FakeWatchers> watchers = std::make_shared<FakeWatchers>();
  std::uint64_t record_ = 10;
};

TEST_F(FirewallChanges, TheFirstReadingIsABaselineThenOnlyNewerRecordsAreJudged) {
  SubstrateState fresh;
  fresh.round.perception_platform = system;
  fresh.round.watchers = watchers;
  fresh.tables.signatures.cache = state.tables.signatures.cache;  // the author was read, unsigned
  for (std::uint64_t record = 11; record <= 40; ++record) log_change(record, {});
  // Away, inbound and unfamiliar together would make a serious finding, so the silence below comes
  // from the baseline and not from a lack of clues.
  fresh.round.perception.presence.idle_ms = 300000;
  firewall_changes(fresh, mesh);
  EXPECT_TRUE(fresh.round_events.empty());
  EXPECT_EQ(fresh.firewall_last_record, 40u);

  log_change(41, {});
  firewall_changes(fresh, mesh);
  ASSERT_EQ(fresh.round_events.size(), 1u);
  EXPECT_EQ(fresh.firewall_last_record, 41u);
  firewall_changes(fresh, mesh);
  // The events are not cleared between these direct calls, so a count still at 1 means the last
  // check added nothing.
  EXPECT_EQ(fresh.round_events.size(), 1u) << "nothing new";
  EXPECT_EQ(fresh.firewall_last_record, 41u);
}

TEST_F(FirewallChanges, AnEmptyOrUnreadableLogLeavesNoMark) {
  SubstrateState fresh;
  fresh.round.perception_platform = system;
  fresh.round.watchers = watchers;
  watchers->events.channels.clear();
  firewall_changes(fresh, mesh);
  // The mark has to stay unset rather than become 0: with a mark of 0, record 5 below would be
  // taken as news instead of as the baseline.
  EXPECT_EQ(fresh.firewall_last_record, std::nullopt);
  log_change(5, {});
  firewall_changes(fresh, mesh);
  EXPECT_TRUE(fresh.round_events.empty()) << "the first events that appear are the baseline";
  EXPECT_EQ(fresh.firewall_last_record, 5u);
}

TEST_F(FirewallChanges, AnInboundRuleByAnUnfamiliarProgramAtTheKeyboard) {
  // Named like the guard's rules, but the guard never made it.
  const auto events = check_one({.rule = "Quorvane - x"});
  ASSERT_EQ(events.size(), 1u);
  const canal::InboxEvent& e = events[0];
  EXPECT_EQ(e.key, "event.firewall_changed");
  EXPECT_EQ(e.verdict, 1);
  // 0.45 for inbound and 0.3 for the unknown author. Without the absence clue two clues are not
  // serious, hence verdict 1 and the milder key.
  EXPECT_FLOAT_EQ(e.weight, 0.75f);
  EXPECT_EQ(e.owner, "parefeu");
  EXPECT_EQ(e.message, "tool.exe a modifie une regle du pare-feu : Quorvane - x");
  EXPECT_EQ(e.detail, "tool.exe / Quorvane - x");
  EXPECT_EQ(step_keys(e),
            (std::vector<std::string_view>{"clue.firewall_inbound", "clue.firewall_unknown_author", "firewall.added"}));
  // The clue steps carry the program, and the closing step for the change carries the rule.
  EXPECT_EQ(e.trace[0].value, "tool.exe");
  EXPECT_EQ(e.trace[2].value, "Quorvane - x");

  ASSERT_TRUE(e.trace[0].node);
  const std::uint32_t node = *e.trace[0].node;
  EXPECT_EQ(mesh.nodes[node].label, "parefeu tool.exe");
  // The mask shows both that the node is perceived and that it is not protected, which only a
  // serious finding's node is.
  EXPECT_EQ(mesh.nodes[node].flags & (kFlagPerceived | kFlagProtected), kFlagPerceived);
  EXPECT_FLOAT_EQ(link_weight(mesh, node, *state.hypotheses[0]), 0.45f);
  EXPECT_FLOAT_EQ(link_weight(mesh, node, *state.hypotheses[kCredentialsSlot]), 0.3f);
  EXPECT_FLOAT_EQ(link_weight(mesh, *state.organ_nodes[0], node), 0.7f);
}

TEST_F(FirewallChanges, OwnRuleDeletedLongAfterTheGuardsOwnChangeIsUndoingIt) {
  struct Case {
    std::chrono::seconds since_own_change;
    bool reported;
  };
  // The guard's own change excuses a deletion for less than 60 seconds: 30 falls inside and 90
  // outside. Each case stamps the change anew before moving the clock, so the first one's time
  // does not carry over.
  for (const Case c : {Case{30s, false}, Case{90s, true}}) {
    state.isolation.last_rule_change = system->clock;
    system->clock += c.since_own_change;
    const auto events = check_one({.rule = std::string(kOutboundRule), .id = "2006", .direction = "2"});
    ASSERT_EQ(events.size(), c.reported ? 1u : 0u) << c.since_own_change.count();
    if (!c.reported) continue;
    const canal::InboxEvent& e = events[0];
    EXPECT_EQ(e.key, "event.firewall_opened");
    EXPECT_EQ(e.verdict, 2);
    // 1.0 for the undone rule and 0.3 for the unknown author add up to 1.3, which is capped at 1.
    // The rule is outbound and deleted, so there is no inbound clue.
    EXPECT_FLOAT_EQ(e.weight, 1.0f);
    EXPECT_EQ(step_keys(e), (std::vector<std::string_view>{"clue.firewall_ours_undone", "clue.firewall_unknown_author",
                                                           "firewall.removed"}));
    ASSERT_TRUE(e.trace[0].node);
    EXPECT_TRUE(mesh.nodes[*e.trace[0].node].flags & kFlagProtected);
    EXPECT_FLOAT_EQ(link_weight(mesh, *e.trace[0].node, *state.hypotheses[0]), 0.8f);
  }
}

TEST_F(FirewallChanges, TheGuardsRulesAreKnownByTheExactNamesItMade) {
  state.isolation.rules = {{"Quorvane - isolement (sortant) - evil.exe", "Quorvane - isolement (entrant) - evil.exe"}};
  // Must run before the rules are cleared, since it takes the names from them.
  remember_own_rules(state.isolation);
  state.isolation.rules.clear();  // lifted since: the names stay known
  EXPECT_TRUE(is_own_firewall_rule(state.isolation, kOutboundRule));
  EXPECT_TRUE(is_own_firewall_rule(state.isolation, "Quorvane - isolement (entrant)"));
  EXPECT_TRUE(is_own_firewall_rule(state.isolation, "Quorvane - isolement (entrant) - evil.exe"));
  // The match is on the whole name: neither a shared beginning nor the guard's prefix alone makes
  // a rule its own.
  EXPECT_FALSE(is_own_firewall_rule(state.isolation, "Quorvane - isolement (entrant) - other.exe"));
  EXPECT_FALSE(is_own_firewall_rule(state.isolation, "Quorvane"));

  away();
  // Changed but not deleted: the guard's own business, whoever did it and whenever.
  EXPECT_TRUE(check_one({.rule = "Quorvane - isolement (entrant) - evil.exe", .id = "2005"}).empty());
  // No change by the guard is stamped in this test, so nothing excuses the deletion. The user is
  // away too, but the undone rule is the first clue judged.
  const auto events = check_one({.rule = "Quorvane - isolement (entrant) - evil.exe", .id = "2052"});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(step_keys(events[0]).front(), "clue.firewall_ours_undone");
}

TEST_F(FirewallChanges, OutcomesOfCommonChanges) {
  // Familiarity goes by the file name, not the path, so C:\P\familiar.exe gives no unknown-author
  // clue.
  remember_program(state, "familiar.exe");
  // An empty `clues` means that no event is expected; the weight and verdict are then not looked
  // at.
  struct Case {
    const char* what;
    bool away;
    Change change;
    std::vector<std::string_view> clues;
    float weight;
    std::uint8_t verdict;
  };
  // One clue alone is never enough here, which is why five cases stay silent: a familiar program
  // loses the author clue, while a deletion, a block or an unknown direction loses the inbound
  // one. With all three clues the sum is 1.1, capped at 1. Absence together with any other clue
  // makes the verdict 2.
  const Case cases[] = {
      {"any rule, unfamiliar, away",
       true,
       {.id = "2099", .direction = "2"},
       {"clue.firewall_absent", "clue.firewall_unknown_author"},
       0.65f,
       2},
      {"inbound, unfamiliar, away",
       true,
       {},
       {"clue.firewall_absent", "clue.firewall_inbound", "clue.firewall_unknown_author"},
       1.0f,
       2},
      {"outbound, familiar, away", true, {.application = "C:\\P\\familiar.exe", .direction = "2"}, {}, 0, 0},
      {"inbound, familiar, at the keyboard", false, {.application = "C:\\P\\familiar.exe"}, {}, 0, 0},
      {"inbound deleted, unfamiliar, at the keyboard", false, {.id = "2006"}, {}, 0, 0},
      {"direction neither in nor out", false, {.direction = "3"}, {}, 0, 0},
      {"inbound allow added on Windows 11, unfamiliar, at the keyboard",
       false,
       {.id = "2071", .action = "3"},
       {"clue.firewall_inbound", "clue.firewall_unknown_author"},
       0.75f,
       1},
      {"inbound changed to block on Windows 11, unfamiliar, at the keyboard",
       false,
       {.id = "2073", .action = "2"},
       {},
       0,
       0},
      {"inbound block added, unfamiliar, away",
       true,
       {.id = "2097", .action = "2"},
       {"clue.firewall_absent", "clue.firewall_unknown_author"},
       0.65f,
       2},
      {"no application, away, inbound",
       true,
       {.application = ""},
       {"clue.firewall_absent", "clue.firewall_inbound"},
       0.8f,
       2},
  };
  for (const Case& c : cases) {
    if (c.away)
      away();
    else
      at_keyboard();
    const auto events = check_one(c.change);
    ASSERT_EQ(events.size(), c.clues.empty() ? 0u : 1u) << c.what;
    if (c.clues.empty()) continue;
    std::vector<std::string_view> keys = step_keys(events[0]);
    // Drops the step that names the kind of change, which comes last as no signer is unread in
    // these cases.
    keys.pop_back();
    EXPECT_EQ(keys, c.clues) << c.what;
    EXPECT_FLOAT_EQ(events[0].weight, c.weight) << c.what;
    EXPECT_EQ(events[0].verdict, c.verdict) << c.what;
  }
  // The last case has no application, so its node is labelled with a question mark. Its event is
  // still in the state because only the next check clears it.
  EXPECT_EQ(mesh.nodes[*state.round_events[0].trace[0].node].label, "parefeu ?");
}

// The signer is the program file's latest reading, while no newer one is
// asked for; a change by a program not read yet waits for its reading, and is
// judged as an unsigned program's, saying so, once the wait is over.
TEST_F(FirewallChanges, MicrosoftSignedProgramsOutsideTheWindowsFolderAreExcused) {
  away();
  const std::string agent = "C:\\Program Files\\Suite\\agent.exe";
  system->signers[agent] = "Microsoft Corporation";
  system->signers["C:\\Windows\\System32\\netsh.exe"] = "Microsoft Windows";
  system->signers["C:\\Tools\\other.exe"] = "Other Vendor";
  for (const char* program : {"C:\\Program Files\\Suite\\agent.exe", "C:\\Tools\\other.exe", "C:\\Tools\\unsigned.exe"})
    EXPECT_TRUE(check_one({.application = program}).empty()) << program << " waits for its reading";
  // The changes were noted but not judged: each check in between asked again for the readings
  // still missing.
  EXPECT_EQ(state.tables.pare_feu_en_attente.size(), 3u);
  read_queued_files(state.tables.signatures, *system);
  std::vector<std::string> reported;
  for (const canal::InboxEvent& event : check()) reported.push_back(event.detail);
  // The agent's change is gone, excused by its signer. The other two rank alike, so they keep the
  // order in which they waited.
  EXPECT_EQ(reported, (std::vector<std::string>{"other.exe / Rule", "unsigned.exe / Rule"}));
  EXPECT_TRUE(state.tables.pare_feu_en_attente.empty());
  EXPECT_TRUE(check_one({.application = agent}).empty()) << "read already";
  // The path is lowered before the Windows folder is looked for, so capitals make no difference.
  // The change is judged at once, Microsoft signer or not.
  EXPECT_EQ(check_one({.application = "C:\\WINDOWS\\System32\\netsh.exe"}).size(), 1u);

  // A reading asked for puts the cached signer out of use, even though it still says Microsoft.
  queue_publisher_check(state.tables.signatures, agent);
  EXPECT_TRUE(check_one({.application = agent}).empty()) << "its file is to be read again first";
  system->signers.erase(agent);
  system->contents[agent] = "other bytes";
  read_queued_files(state.tables.signatures, *system);
  EXPECT_EQ(check().size(), 1u) << "no longer Microsoft's";

  // From here on no reading finishes. The signer is Microsoft's again, so the change would be
  // excused if its file could be read.
  system->publisher_still_reading = true;
  system->signers[agent] = "Microsoft Corporation";
  queue_publisher_check(state.tables.signatures, agent);
  EXPECT_TRUE(check_one({.application = agent}).empty());
  // One round short of the bound the change still waits; the next round reaches it, and the change
  // is judged without a signer.
  state.tables.signatures.round += kSignerWaitRounds - 1;
  EXPECT_TRUE(check().empty());
  ++state.tables.signatures.round;
  const std::vector<canal::InboxEvent> unread = check();
  ASSERT_EQ(unread.size(), 1u);
  EXPECT_EQ(unread[0].message, "agent.exe a modifie une regle du pare-feu : Rule (signataire non lu)");
  // The step about the unread signer comes after the one for the change, so it closes the trace.
  EXPECT_EQ(unread[0].trace.back().key, "trace.signer_unread");
  EXPECT_EQ(unread[0].trace.back().value, "agent.exe");
}

}  // namespace
}  // namespace quorv::substrate
