// What a user's programs can make the sections find, at once and at every
// check: the lists they can write at the most a reading gives of them, all
// new at each reading, and a trace full of connections to new networks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "journal/journal_queue.hpp"
#include "organs/device_use.hpp"
#include "organs/firewall_events.hpp"
#include "organs/run_keys.hpp"
#include "organs/task_folder.hpp"
#include "perception/fake_perception.hpp"
#include "perception/fake_watchers.hpp"
#include "responses/isolation_rules.hpp"

namespace quorv::substrate {
namespace {

std::string service(std::uint64_t record) {
  return "<Event><System><EventID>7045</EventID><EventRecordID>" + std::to_string(record) +
         "</EventRecordID></System><EventData><Data Name='ServiceName'>s" + std::to_string(record) +
         "</Data><Data Name='StartType'>auto start</Data><Data Name='AccountName'>LocalSystem</Data></EventData>"
         "</Event>";
}

constexpr int kRunningPrograms = 64;

// A running program's name, its letters in the case of the round's bits: a
// new consent-store entry at every round.
std::string running(int program, int round) { return case_variant("run" + std::to_string(program) + ".exe", round); }

// Every list refilled with names never seen before; from the tenth round the
// consent store's also accuses each running program of using every device.
void flood(PerceptionFixture& f, FakeWatchers& watchers, int round) {
  const std::string tag = "r" + std::to_string(round) + "-";
  watchers.uses.clear();
  for (std::size_t i = 0; i < 2 * organs::kConsentValuesEachReading; ++i)
    watchers.uses.push_back({tag + std::to_string(i) + ".exe", static_cast<organs::DeviceUseKind>(i % 3)});
  for (int program = 0; program < kRunningPrograms && round >= 10; ++program)
    for (int kind = 0; kind < 3; ++kind)
      watchers.uses.push_back({running(program, round), static_cast<organs::DeviceUseKind>(kind)});
  watchers.run_values.clear();
  for (std::size_t i = 0; i < 4 * organs::kMostRunValues; ++i)
    watchers.run_values.push_back((i % 2 ? "session\\" : "machine\\") + tag + std::to_string(i));
  watchers.tasks.clear();
  for (std::size_t i = 0; i < organs::kMaxTaskPaths; ++i) watchers.tasks.push_back("\\" + tag + std::to_string(i));
  auto& services = watchers.events.channels["System"];
  for (int i = 0; i < 65; ++i) services.insert(services.begin(), service(services.size() + 1));

  f.system->extensions.clear();
  f.system->refused_files.clear();
  for (int i = 0; i < 3000; ++i) {
    organs::BrowserExtension e;
    e.id = tag + std::to_string(i);
    e.name = e.id;
    e.risk = organs::RiskLevel::high;
    if (i < 256) f.system->extensions.push_back(e);
    f.system->refused_files.push_back({"C:\\" + e.id + "\\Preferences", organs::FileRefusal::over_budget});
  }
  for (int i = 0; i < 8192; ++i)
    f.state.round.tracage_en_attente.push_back(organs::Connection{
        7, 4444, {static_cast<std::uint8_t>(round), static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)}});
}

TEST(EventBounds, NoRoundAddsMoreEventsThanTheJournalsQueueHolds) {
  PerceptionFixture f;
  auto watchers = std::make_shared<FakeWatchers>();
  f.state.round.watchers = watchers;
  f.state.round.trace_channel = std::make_shared<organs::TraceChannel>();
  f.state.vault.emplace();
  f.state.vault->baseline.sessions = 2;  // new extensions are findings
  f.system->local = {.idle_ms = 300000};
  f.system->rows = {row(7, "flood.exe")};
  for (int program = 0; program < kRunningPrograms; ++program)
    f.system->rows.push_back(row(100 + program, running(program, 0)));
  // The persistence check's first reading at round 1, its first judgement at
  // round 21; the extensions' at round 4, the devices' from round 5 on.
  f.state.round.perception.countdowns.persistence = 1;

  std::size_t most = 0;
  std::set<std::string_view> summaries;
  for (int round = 1; round <= 21; ++round) {
    flood(f, *watchers, round);
    f.pass();
    most = std::max(most, f.state.round_events.size());
    for (const canal::InboxEvent& e : f.state.round_events) summaries.insert(e.key);
    ASSERT_LT(f.state.round_events.size(), journal::kJournalQueueCapacity) << "round " << round;
  }
  std::fprintf(stderr, "most events in a round: %zu\n", most);
  for (const std::string_view key :
       {"event.devices_more", "event.persistence_more", "event.extensions_more", "event.section_more"})
    EXPECT_TRUE(summaries.contains(key)) << key << ": the flood reached the section";
}

// Fifty running programs found using the camera in one check while the user
// is away: more accusations than a section may journal in a round. Each is
// named once, those past the round's room at the next check; none is folded
// into a count.
TEST(EventBounds, AnAccusationPastTheSectionsBoundIsNamedAtTheNextCheck) {
  PerceptionFixture f;
  auto watchers = std::make_shared<FakeWatchers>();
  f.state.round.watchers = watchers;
  f.system->local = {.idle_ms = 300000};
  constexpr int kAccused = 50;
  for (int program = 0; program < kAccused; ++program)
    f.system->rows.push_back(row(100 + program, "spy" + std::to_string(program) + ".exe"));
  while (watchers->device_readings < 2) f.pass();  // the first reading records what is in use
  for (int program = 0; program < kAccused; ++program)
    watchers->uses.push_back({"spy" + std::to_string(program) + ".exe", organs::DeviceUseKind::webcam});

  std::multiset<std::string> named;
  std::vector<std::string> folded;
  for (int round = 0; round < 12; ++round) {
    f.pass();
    for (const canal::InboxEvent& e : f.state.round_events) {
      if (e.key == "event.webcam_absent") named.insert(e.detail);
      if (e.key == "event.section_more" || e.key == "event.devices_more") folded.push_back(e.detail);
    }
  }
  EXPECT_EQ(named.size(), std::size_t{kAccused});
  for (int program = 0; program < kAccused; ++program)
    EXPECT_EQ(named.count("spy" + std::to_string(program) + ".exe"), 1u) << program;
  EXPECT_TRUE(folded.empty()) << folded.front();
}

// A firewall change by a program in the Windows folder, whose signer excuses
// nothing: judged at once.
std::string firewall_change(std::uint64_t record, std::string_view rule, std::string_view id,
                            std::string_view direction, std::string_view application) {
  return "<Event><System><EventID>" + std::string(id) + "</EventID><EventRecordID>" + std::to_string(record) +
         "</EventRecordID></System><EventData><Data Name='RuleName'>" + std::string(rule) +
         "</Data><Data Name='Direction'>" + std::string(direction) + "</Data><Data Name='ModifyingApplication'>" +
         std::string(application) + "</Data></EventData></Event>";
}

// While the user is away, more or fewer serious changes by netsh between two
// checks than the section may journal in a round, then the guard's isolation
// rule deleted and an inbound rule opened by another program: each of these
// is named once, the deletion with its node, whatever came before them.
TEST(EventBounds, EverySeriousFirewallChangeIsNamedWhateverCameBeforeIt) {
  constexpr std::string_view netsh = "C:\\Windows\\System32\\netsh.exe";
  constexpr std::string_view other = "C:\\Windows\\Temp\\porte.exe";
  for (const int serious : {31, 40}) {
    PerceptionFixture f;
    auto watchers = std::make_shared<FakeWatchers>();
    f.state.round.watchers = watchers;
    f.system->local = {.idle_ms = 300000};
    auto& log = watchers->events.channels[std::string(organs::kFirewallChannel)];
    const auto checks = [&] {
      return std::ranges::count_if(watchers->events.opened, [](const std::string& query) {
        return query.starts_with(organs::kFirewallChannel);
      });
    };
    const auto log_change = [&](std::string_view rule, std::string_view id, std::string_view direction,
                                std::string_view application) {
      log.insert(log.begin(), firewall_change(log.size() + 1, rule, id, direction, application));
    };
    log_change("Rule", "2004", "1", netsh);
    while (checks() < 1) f.pass();  // the first check records where the log stands
    for (int change = 0; change < serious; ++change)
      log_change("Open " + std::to_string(change), "2004", "1", netsh);  // an inbound rule added
    log_change(responses::kOutboundRuleBase, "2006", "2", netsh);
    log_change("Porte", "2004", "1", other);

    const std::string deletion_detail = "netsh.exe / " + std::string(responses::kOutboundRuleBase);
    std::vector<canal::InboxEvent> deletions, opened;
    while (checks() < 3) {
      f.pass();
      for (const canal::InboxEvent& e : f.state.round_events) {
        if (e.detail == deletion_detail) deletions.push_back(e);
        if (e.detail == "porte.exe / Porte") opened.push_back(e);
      }
    }
    SCOPED_TRACE(std::to_string(serious) + " serious changes before them");
    EXPECT_EQ(opened.size(), 1u);
    if (!opened.empty()) {
      EXPECT_EQ(opened.front().key, "event.firewall_opened");
    }
    EXPECT_EQ(deletions.size(), 1u);
    if (deletions.empty()) continue;
    const canal::InboxEvent& deletion = deletions.front();
    EXPECT_EQ(deletion.key, "event.firewall_opened");
    const std::optional<std::uint32_t> node = deletion.trace.front().node;
    EXPECT_TRUE(node) << "its node";
    if (!node) continue;
    EXPECT_EQ(f.mesh.nodes[*node].label, "parefeu netsh.exe");
    EXPECT_TRUE(f.mesh.nodes[*node].flags & kFlagProtected);
  }
}

}  // namespace
}  // namespace quorv::substrate
