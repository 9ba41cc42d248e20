/*
 * Exercises extension_check on small inventories, then the section that runs it inside whole
 * perception passes over a fake system. The ExtensionCheck fixture keeps one state and one mesh
 * during a test, so each call is judged against the memory left by the call before, and the order
 * of the calls is part of what is tested. The ExtensionSection tests count passes instead: a
 * reading is due at round 4 and then every 600 rounds, at 604 and 1204.
 */
#include "perception/extension_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "perception/fake_perception.hpp"
#include "perception/told_findings.hpp"
#include "substrate/state/familiar.hpp"
#include "substrate/state/fixed_assemblies.hpp"

namespace quorv::substrate {
namespace {

using organs::Browser;
using organs::BrowserExtension;
using organs::ExtensionOrigin;
using organs::RiskLevel;

BrowserExtension extension(std::string id, std::string name, RiskLevel risk, std::vector<std::string_view> flags,
                           ExtensionOrigin origin = ExtensionOrigin::store, Browser browser = Browser::chrome) {
  BrowserExtension e;
  e.id = std::move(id);
  e.name = std::move(name);
  e.risk = risk;
  e.flags = std::move(flags);
  e.origin = origin;
  e.browser = browser;
  return e;
}

class ExtensionCheck : public ::testing::Test {
 protected:
  // The organ nodes and hypotheses must exist before a check that lays a clue, since the clue is
  // linked to them.
  void SetUp() override { build_fixed_assemblies(state, mesh); }
  // Two sessions is the smallest count that lets findings be reported; one session, or never
  // calling this, leaves the check quiet.
  void with_vault(std::uint64_t sessions) {
    state.vault.emplace();
    state.vault->install_key.fill(3);
    state.vault->baseline.sessions = sessions;
  }
  std::vector<canal::InboxEvent> check(std::vector<BrowserExtension> inventory) {
    // Events pile up in the state, so they are cleared first and the returned list holds those of
    // this call alone.
    state.round_events.clear();
    extension_check(state, mesh, {std::move(inventory), {}});
    return state.round_events;
  }
  // True when the first corroboration link from the node to that hypothesis weighs 0.5. The
  // weights lie in an array parallel to the links, so one index serves both. Comparing floats with
  // == holds here because 0.5 is exact in binary.
  bool corroborates(std::uint32_t node, std::size_t slot) const {
    for (std::size_t i = 0; i < mesh.links.size(); ++i) {
      const MeshLink& link = mesh.links[i];
      if (link.from == node && link.to == *state.hypotheses[slot] && link.kind == LinkKind::corroboration)
        return mesh.link_weight[i] == 0.5f;
    }
    return false;
  }

  SubstrateState state;
  Mesh mesh = create_mesh();
};

TEST_F(ExtensionCheck, WithoutVaultOrInItsFirstSessionItOnlyLearns) {
  for (const std::optional<std::uint64_t> sessions :
       {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{1}}) {
    // A fresh state keeps what the first case learnt out of the second. It has no fixed
    // assemblies, which is enough here: a quiet check makes no finding and so never reaches for an
    // organ node or a hypothesis.
    state = SubstrateState{};
    if (sessions) with_vault(*sessions);
    const auto events = check({extension("a", "Adblock", RiskLevel::high, {"ext.flag.all_urls"}),
                               extension("b", "Viewer", RiskLevel::low, {}, ExtensionOrigin::builtin)});
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(state.extensions.inventory.size(), 2u) << "the whole inventory is kept for the snapshot";
    // The builtin viewer is in the inventory but has no risk entry, as the loop skips it before it
    // computes a key.
    EXPECT_EQ(state.extensions.risk_by_key, (std::map<std::string, RiskLevel>{{"ext:Chrome:a", RiskLevel::high}}));
    EXPECT_TRUE(is_familiar_program(state, "ext:Chrome:a"));
    EXPECT_FALSE(is_familiar_program(state, "ext:Chrome:b")) << "builtin extensions are never remembered";
  }
}

TEST_F(ExtensionCheck, NewExtensionsByRisk) {
  with_vault(2);
  // One extension of each risk and a builtin one, in three browsers. The first three differ in
  // weight, 0.85, 0.4 and 0.15, which fixes the order of the events read below.
  const auto events = check({
      extension("h", "Grabber", RiskLevel::high, {"ext.flag.all_urls", "ext.flag.sideloaded"},
                ExtensionOrigin::sideloaded, Browser::edge),
      extension("n", "Translator", RiskLevel::notice, {"ext.flag.cookies", "ext.flag.history"}),
      extension("l", "Notes", RiskLevel::low, {"ext.flag.cookies"}, ExtensionOrigin::store, Browser::firefox),
      extension("p", "Pdf viewer", RiskLevel::low, {}, ExtensionOrigin::builtin),
  });
  ASSERT_EQ(events.size(), 3u) << "builtin never reported";

  const canal::InboxEvent& high = events[0];
  EXPECT_EQ(high.key, "event.extension_new_high");
  EXPECT_EQ(high.verdict, 2);
  EXPECT_FLOAT_EQ(high.weight, 0.85f);
  EXPECT_EQ(high.detail, "Grabber (Edge)");
  EXPECT_EQ(high.owner, "extension");
  ASSERT_EQ(high.trace.size(), 3u);
  EXPECT_EQ(high.trace[0].key, "ext.flag.all_urls");
  EXPECT_EQ(high.trace[0].value, "Grabber");
  EXPECT_EQ(high.trace[1].key, "ext.flag.sideloaded");
  EXPECT_EQ(high.trace[2].key, "trace.extension_conclusion");
  // The conclusion's value is the number of flags, here two, which with the conclusion itself
  // makes the three steps.
  EXPECT_EQ(high.trace[2].value, "2");
  EXPECT_TRUE(high.trace[2].inferred);
  ASSERT_TRUE(high.trace[0].node);
  const MeshNode& node = mesh.nodes[*high.trace[0].node];
  EXPECT_EQ(node.label, "extension Grabber");
  EXPECT_FLOAT_EQ(node.weight, 0.9f);
  EXPECT_TRUE(node.flags & kFlagProtected);
  EXPECT_TRUE(node.flags & kFlagPerceived);
  EXPECT_TRUE(corroborates(*high.trace[0].node, 0));
  EXPECT_TRUE(corroborates(*high.trace[0].node, kCredentialsSlot));

  const canal::InboxEvent& notice = events[1];
  EXPECT_EQ(notice.key, "event.extension_new_notice");
  EXPECT_EQ(notice.verdict, 1);
  EXPECT_FLOAT_EQ(notice.weight, 0.4f);
  ASSERT_EQ(notice.trace.size(), 3u);
  EXPECT_EQ(notice.trace[2].key, "trace.extension_ordinary");
  EXPECT_FALSE(notice.trace[2].node) << "only the protected findings get a node";

  const canal::InboxEvent& low = events[2];
  EXPECT_EQ(low.key, "event.extension_new");
  EXPECT_EQ(low.verdict, 0);
  EXPECT_FLOAT_EQ(low.weight, 0.15f);
  ASSERT_EQ(low.trace.size(), 1u) << "one observed step, no conclusion";
  EXPECT_FALSE(low.trace[0].inferred);
  EXPECT_EQ(low.message, "Notes (Firefox)");

  // The flags differ from the first listing, but the key holds only the browser and the id, and
  // the risk is still low, so nothing is found.
  EXPECT_TRUE(check({extension("l", "Notes", RiskLevel::low, {}, ExtensionOrigin::store, Browser::firefox)}).empty())
      << "a known extension is not new again";
}

TEST_F(ExtensionCheck, ARiseInRiskIsEscalatedEveryTimeItRises) {
  with_vault(2);
  // This call reports the extension as new, and its events are ignored. It is needed to record low
  // as the risk to rise from.
  check({extension("a", "Helper", RiskLevel::low, {})});
  auto events = check({extension("a", "Helper", RiskLevel::notice, {"ext.flag.all_urls"})});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, "event.extension_escalated");
  EXPECT_EQ(events[0].verdict, 2) << "suspect although the risk is only notice";
  EXPECT_FLOAT_EQ(events[0].weight, 0.85f);
  ASSERT_EQ(events[0].trace.size(), 2u);
  EXPECT_EQ(events[0].trace[1].key, "trace.extension_escalated");
  EXPECT_TRUE(events[0].trace[1].node);

  EXPECT_TRUE(check({extension("a", "Helper", RiskLevel::notice, {})}).empty()) << "the same risk";
  EXPECT_TRUE(check({extension("a", "Helper", RiskLevel::low, {})}).empty()) << "a drop";
  // The drop just before was silent but still stored low, so high counts as a rise. Had the stored
  // risk stayed at its highest past value, notice, this would rise as well; the memory simply
  // holds the latest one.
  EXPECT_EQ(check({extension("a", "Helper", RiskLevel::high, {})}).size(), 1u) << "risen again from the new value";

  // An empty inventory empties the risk map, while the key stays familiar.
  EXPECT_TRUE(check({}).empty());
  EXPECT_TRUE(check({extension("a", "Helper", RiskLevel::high, {})}).empty())
      << "gone then back: familiar, but absent from the previous risks";

  state.extensions = {};  // a restart: the vault remembers, the risks do not
  EXPECT_TRUE(check({extension("a", "Helper", RiskLevel::high, {})}).empty());
}

TEST_F(ExtensionCheck, ARefusedFileIsJournalledOnceWhateverTheChecksBetween) {
  using organs::FileRefusal;
  const auto deep = [](std::string path) { return organs::RefusedFile{std::move(path), FileRefusal::nested_too_deep}; };
  const auto large = [](std::string path) { return organs::RefusedFile{std::move(path), FileRefusal::too_large}; };
  const auto refusals = [&](std::vector<organs::RefusedFile> files) {
    state.round_events.clear();
    // No vault is set, so Helper gives no finding and the names returned are those of the refusals
    // alone. It also shows that a quiet check still journals refused files.
    extension_check(state, mesh, {{extension("a", "Helper", RiskLevel::low, {})}, std::move(files)});
    std::vector<std::string> named;
    for (const canal::InboxEvent& e : state.round_events) named.push_back(std::string(e.key) + " " + e.detail);
    return named;
  };
  EXPECT_EQ(refusals({deep("C:\\p\\Preferences")}),
            std::vector<std::string>{"event.browser_file_refused C:\\p\\Preferences"});
  EXPECT_TRUE(refusals({deep("C:\\p\\Preferences")}).empty());
  EXPECT_TRUE(refusals({}).empty());
  // The first path was told two checks ago and was missing from the check between. It stays silent
  // because the set of told paths is carried from memory to memory, not rebuilt from each
  // inventory.
  EXPECT_EQ(refusals({deep("C:\\p\\Preferences"), large("C:\\q\\extensions.json")}),
            std::vector<std::string>{"event.browser_file_too_large C:\\q\\extensions.json"});
  EXPECT_TRUE(refusals({large("C:\\q\\extensions.json")}).empty()) << "a large file is told once too";
  EXPECT_EQ(refusals({{"C:\\r\\Preferences", FileRefusal::over_budget}}),
            std::vector<std::string>{"event.browser_file_over_budget C:\\r\\Preferences"});
  EXPECT_EQ(refusals({{"C:\\Chrome\\User Data", FileRefusal::too_many_profiles}}),
            std::vector<std::string>{"event.browser_profiles_passed_over C:\\Chrome\\User Data"});
  EXPECT_EQ(state.extensions.inventory.size(), 1u) << "the readable rest is still judged";
}

// The browsers whose files an inventory did not all read are kept for the
// snapshot at every check, not only told once.
TEST_F(ExtensionCheck, TheBrowsersNotAllReadAreKeptFromEachInventory) {
  const auto unread = [&](std::vector<organs::Browser> browsers) {
    // The third member is the count passed over, zero here, and the fourth the browsers not all
    // read. The events are not cleared, since only the kept list is looked at.
    extension_check(state, mesh, {{}, {}, 0, std::move(browsers)});
    return state.extensions.unread;
  };
  using organs::Browser;
  EXPECT_EQ(unread({Browser::chrome, Browser::firefox}), (std::vector<Browser>{Browser::chrome, Browser::firefox}));
  EXPECT_EQ(unread({Browser::chrome}), std::vector<Browser>{Browser::chrome}) << "the same again";
  EXPECT_TRUE(unread({}).empty());
}

TEST_F(ExtensionCheck, ABurstOfFindingsIsJournalledAsItsRiskiestFewAndOneEvent) {
  with_vault(2);
  // Makes this extension familiar with a low risk, so that its notice in the burst is an
  // escalation rather than a new extension.
  check({extension("known", "Known", RiskLevel::low, {})});
  // Moves one hour on, so that the entry just told for the known extension takes no room from the
  // burst.
  mesh.tick += kHourTicks;
  // Riskiest first, as the inventory lists them; the known one rises.
  std::vector<BrowserExtension> burst;
  for (int i = 0; i < 20; ++i) burst.push_back(extension("h" + std::to_string(i), "High", RiskLevel::high, {}));
  // As an escalation it weighs as much as the twenty new high ones, but it is listed after them
  // and ends up among the counted.
  burst.push_back(extension("known", "Known", RiskLevel::notice, {}));
  for (int i = 0; i < 280; ++i) burst.push_back(extension("l" + std::to_string(i), "Low", RiskLevel::low, {}));
  // The first high one accuses, for its browser, and takes none of the hour's room.
  const auto events = check(burst);
  // The burst makes 20 + 1 + 280 = 301 findings. One accusing entry and the hour's 16 others are
  // told, 17 in all, which leaves 301 - 17 = 284 for the closing event, the eighteenth.
  ASSERT_EQ(events.size(), 18u);
  for (std::size_t i = 0; i < 17; ++i) EXPECT_EQ(events[i].key, "event.extension_new_high") << i;
  const canal::InboxEvent& rest = events[17];
  EXPECT_EQ(rest.key, "event.extensions_more");
  EXPECT_EQ(rest.detail, "284");
  EXPECT_EQ(rest.message, "284 autres extensions nouvelles ou aux pouvoirs accrus");
  EXPECT_EQ(rest.verdict, 2) << "as high as the riskiest it stands for";
  EXPECT_FLOAT_EQ(rest.weight, 0.85f);
  // This is the last of the low ones, which was only counted. Keys are remembered while findings
  // are gathered, before it is decided which are told.
  EXPECT_TRUE(is_familiar_program(state, "ext:Chrome:l279")) << "every finding is remembered";
  EXPECT_EQ(state.extensions.risk_by_key.at("ext:Chrome:known"), RiskLevel::notice);

  mesh.tick += kHourTicks;
  std::vector<BrowserExtension> lows;
  for (int i = 0; i < 17; ++i) lows.push_back(extension("m" + std::to_string(i), "Low", RiskLevel::low, {}));
  const auto quiet = check(lows);
  // Low findings accuse nobody, so no entry comes on top of the hour's 16. Sixteen are told and
  // the seventeenth is left to the closing event, at index 16, which takes its level from that low
  // finding.
  ASSERT_EQ(quiet.size(), 17u);
  EXPECT_EQ(quiet[16].detail, "1");
  EXPECT_EQ(quiet[16].verdict, 0);
  EXPECT_FLOAT_EQ(quiet[16].weight, 0.15f);
}

TEST_F(ExtensionCheck, ExtensionsLeftOutAreToldWhenTheInventoryStartsLeavingThemOut) {
  const auto told = [&](std::size_t passed_over) {
    state.round_events.clear();
    extension_check(state, mesh, {{extension("a", "Helper", RiskLevel::low, {})}, {}, passed_over});
    std::vector<std::string> named;
    for (const canal::InboxEvent& e : state.round_events) named.push_back(std::string(e.key) + " " + e.detail);
    return named;
  };
  EXPECT_EQ(told(2746), std::vector<std::string>{"event.extensions_passed_over 2746"});
  EXPECT_TRUE(told(3000).empty()) << "while it lasts";
  // A check that leaves nothing out stores zero, which is what lets the next count, 5, be told
  // again.
  EXPECT_TRUE(told(0).empty());
  EXPECT_EQ(told(5), std::vector<std::string>{"event.extensions_passed_over 5"});
}

TEST(ExtensionSection, RunsAtRoundFourWithThePlatformsInventory) {
  PerceptionFixture f;
  f.system->extensions = {extension("a", "Adblock", RiskLevel::low, {})};
  for (int round = 1; round <= 3; ++round) f.pass();
  EXPECT_TRUE(f.state.extensions.inventory.empty());
  // The fake finishes a reading as soon as it is asked, so the fourth pass both starts it and
  // judges the result. Without a vault nothing is reported, but the inventory is kept.
  f.pass();
  EXPECT_EQ(f.state.extensions.inventory, f.system->extensions);
}

}  // namespace
}  // namespace quorv::substrate

namespace quorv::substrate {
namespace {

TEST(ExtensionSection, AFailingInventoryIsJournalledOnceAndTheRoundsGoOn) {
  PerceptionFixture f;
  // The fake throws this text when the finished reading is collected, not when it is started.
  f.system->extensions_failure = "profil illisible";
  f.system->rows = {row(10, "a.exe")};
  for (int round = 1; round <= 3; ++round) f.pass();
  // The exception must stop at the section: the pass goes on, journals it under the section's name
  // and still records the pids of the round.
  ASSERT_NO_THROW(f.pass());
  ASSERT_EQ(f.event_keys(), std::vector<std::string_view>{"event.section_failed"});
  EXPECT_EQ(f.state.round_events[0].detail, "extensions : profil illisible");
  EXPECT_EQ(f.state.tables.pids_connus, std::set<std::uint32_t>{10}) << "the round was closed";

  f.system->rows = {row(10, "a.exe"), row(11, "b.exe")};
  // The last of these passes, round 604, is the one where the next reading is due and fails again.
  for (int round = 5; round <= 604; ++round) ASSERT_NO_THROW(f.pass());
  // pass() clears the events each time, so these keys are those of round 604 alone.
  const std::vector<std::string_view> keys = f.event_keys();
  EXPECT_EQ(std::ranges::count(keys, "event.section_failed"), 0)
      << "the next failure of the same section is not journalled again";
  EXPECT_EQ(f.state.tables.pids_connus, (std::set<std::uint32_t>{10, 11}));

  f.system->extensions_failure.reset();
  f.system->extensions = {extension("a", "Adblock", RiskLevel::low, {})};
  // The next due round after 604 is 1204, so the loop has to run that far before the repaired
  // input is read.
  for (int round = 605; round <= 1204; ++round) f.pass();
  EXPECT_EQ(f.state.extensions.inventory, f.system->extensions) << "the section runs again once its input heals";
}

}  // namespace
}  // namespace quorv::substrate

namespace quorv::substrate {
namespace {

TEST(ExtensionSection, AReadingIsJudgedTheRoundItFinishesAndNoOtherStartsMeanwhile) {
  PerceptionFixture f;
  f.system->extensions = {extension("a", "Adblock", RiskLevel::low, {})};
  f.system->extensions_still_reading = true;
  // Seven hundred passes go beyond round 604, where a second reading would be due, while the first
  // is still open.
  for (int round = 1; round <= 700; ++round) f.pass();
  EXPECT_TRUE(f.state.extensions.inventory.empty());
  EXPECT_EQ(f.system->extension_readings, 1) << "the reading due at round 604 waits for the first";

  f.system->extensions_still_reading = false;
  // This is pass 701, far from a due round, so the inventory can only come from collecting the
  // reading begun at round 4.
  f.pass();
  EXPECT_EQ(f.state.extensions.inventory, f.system->extensions) << "taken at once, not at the next due round";
  // The count goes on from 702 and ends at 1204, the due round that starts the second reading.
  for (int round = 702; round <= 1204; ++round) f.pass();
  EXPECT_EQ(f.system->extension_readings, 2);
}

}  // namespace
}  // namespace quorv::substrate
