/*
 * Drives devices_in_use_section with faked readings and checks the events, mesh nodes and
 * suspicions it leaves behind. A test fills system->uses, then check() runs one round with a given
 * idle time and foreground pid and returns that round's events. State carries over between checks,
 * and the first reading is only recorded, so tests of new uses call start() to spend it on an
 * empty list. Time moves only when a test advances mesh.tick.
 */
#include "perception/device_use_watch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "perception/fake_watchers.hpp"
#include "perception/listed_nodes.hpp"
#include "substrate/mesh/clue_probe.hpp"
#include "substrate/state/fixed_assemblies.hpp"

namespace quorv::substrate {
namespace {

using organs::DeviceUse;
using organs::DeviceUseKind;

// Five minutes without input, which the section treats as nobody at the keyboard; the one second
// below counts as present.
constexpr std::uint64_t kAwayMs = 300000;
constexpr std::uint64_t kPresentMs = 1000;

class DevicesInUse : public ::testing::Test {
 protected:
  // The assemblies come first because the tests read state.organ_nodes[0] and state.hypotheses[0].
  // Pids 11 and 12 differ only in the case of their name, so a match that respects case would miss
  // one of them.
  void SetUp() override {
    build_fixed_assemblies(state, mesh);
    state.round.watchers = system;
    frame.facts.names = {{10, "Visio.exe"}, {11, "spy.exe"}, {12, "SPY.EXE"}};
  }
  std::vector<canal::InboxEvent> check(std::uint64_t idle_ms, std::optional<std::uint32_t> foreground = std::nullopt) {
    frame.presence = {.idle_ms = idle_ms, .foreground_pid = foreground};
    // Cleared by hand so that the returned list holds this round's events alone.
    state.round_events.clear();
    devices_in_use_section(state, mesh, frame, true);
    return state.round_events;
  }
  // Records nothing in use, so the next reading is all new.
  void start() {
    // Called again in mid-test, the empty reading also makes earlier uses count as stopped.
    system->uses.clear();
    check(kPresentMs);
  }

  Mesh mesh = create_mesh();
  SubstrateState state;
  PerceptionFrame frame;
  // Shared with state.round.watchers, so what a test writes here is what the next reading finds.
  std::shared_ptr<FakeWatchers> system = std::make_shared<FakeWatchers>();
};

TEST_F(DevicesInUse, TheFirstCheckRecordsWhatIsInUse) {
  system->uses = {{"spy.exe", DeviceUseKind::webcam}};
  EXPECT_TRUE(check(kAwayMs).empty());
  EXPECT_EQ(state.devices, (organs::DeviceUseSet{{"spy.exe", DeviceUseKind::webcam}}));
  EXPECT_TRUE(check(kAwayMs).empty()) << "still the same use";
}

TEST_F(DevicesInUse, TheForegroundProgramExplainsAUseOnlyWhileTheUserIsPresent) {
  start();
  system->uses = {{"visio.exe", DeviceUseKind::microphone}};
  // Pid 10 is listed as "Visio.exe" while the use says "visio.exe": the match must ignore case.
  EXPECT_TRUE(check(kPresentMs, 10).empty());
  EXPECT_TRUE(state.tables.soupcons.empty());

  start();
  system->uses = {{"visio.exe", DeviceUseKind::webcam}};
  // Same foreground program, but the user is away, so being in front no longer explains the use.
  const auto events = check(kAwayMs, 10);
  ASSERT_EQ(events.size(), 1u);
  const canal::InboxEvent& e = events[0];
  EXPECT_EQ(e.key, "event.webcam_absent");
  EXPECT_EQ(e.verdict, 2);
  EXPECT_FLOAT_EQ(e.weight, 0.85f);
  EXPECT_EQ(e.message, "visio.exe");
  EXPECT_EQ(e.owner, "appareil");
  // The use itself, the absence that makes it grave, then the conclusion drawn from both, marked
  // as inferred.
  ASSERT_EQ(e.trace.size(), 3u);
  EXPECT_EQ(e.trace[0].key, "device.webcam");
  EXPECT_EQ(e.trace[1].key, "trace.no_user_at_keyboard");
  EXPECT_EQ(e.trace[1].value, "");
  EXPECT_EQ(e.trace[2].key, "trace.device_conclusion");
  EXPECT_TRUE(e.trace[2].inferred);
  EXPECT_EQ(e.trace[2].organ, "substrat");
  ASSERT_TRUE(e.trace[0].node);
  const std::uint32_t node = *e.trace[0].node;
  EXPECT_EQ(mesh.nodes[node].label, "appareil visio.exe");
  EXPECT_FLOAT_EQ(mesh.nodes[node].weight, 1.0f);
  // Masked to these two flags, so other flags on the node don't matter here.
  EXPECT_EQ(mesh.nodes[node].flags & (kFlagPerceived | kFlagProtected), kFlagPerceived | kFlagProtected);
  EXPECT_FLOAT_EQ(link_weight(mesh, node, *state.hypotheses[0]), 0.7f);
  EXPECT_FLOAT_EQ(link_weight(mesh, *state.organ_nodes[0], node), 0.8f);
  // The use carries only a name; the suspicion is keyed by the pid found for it in
  // frame.facts.names.
  EXPECT_EQ(state.tables.soupcons.at(10).organs, (std::vector<std::string_view>{"appareil"}));
}

TEST_F(DevicesInUse, BackgroundScreenCaptureIsANotice) {
  start();
  system->uses = {{"spy.exe", DeviceUseKind::screen}};
  // The user is present with Visio in front, so spy.exe captures from the background: verdict 1
  // and a lighter weight, against 2 and 0.85 when away.
  const auto events = check(kPresentMs, 10);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, "event.screen_background");
  EXPECT_EQ(events[0].verdict, 1);
  EXPECT_FLOAT_EQ(events[0].weight, 0.35f);
  ASSERT_EQ(events[0].trace.size(), 1u);
  const std::uint32_t node = *events[0].trace[0].node;
  EXPECT_FLOAT_EQ(mesh.nodes[node].weight, 0.5f);
  EXPECT_EQ(mesh.nodes[node].flags & kFlagProtected, 0);
  EXPECT_FLOAT_EQ(link_weight(mesh, node, *state.hypotheses[0]), 0.4f);
  // Every process of that name, ignoring case, is marked.
  EXPECT_TRUE(state.tables.soupcons.contains(11));
  EXPECT_TRUE(state.tables.soupcons.contains(12));
}

TEST_F(DevicesInUse, WhatCountsAsTheForegroundProgram) {
  struct Case {
    DeviceUse use;
    std::string_view foreground;
    bool same;
  };
  // The third field marks a package family name. "Camera" lies inside "WindowsCamera.exe" and
  // matches, but "Microsoft.WindowsCamera" doesn't, since neither name holds the other whole.
  // "r.exe" ends "explorer.exe" yet differs as a file name. An empty string is contained in any
  // name, hence the cases where one side is empty.
  const Case cases[] = {
      {{"Visio.EXE", DeviceUseKind::webcam, false}, "visio.exe", true},
      {{"r.exe", DeviceUseKind::webcam, false}, "explorer.exe", false},
      {{"explorer.exe", DeviceUseKind::webcam, false}, "r.exe", false},
      {{"", DeviceUseKind::webcam, false}, "visio.exe", false},
      {{"", DeviceUseKind::webcam, true}, "visio.exe", false},
      {{"Microsoft.WindowsCamera", DeviceUseKind::webcam, true}, "WindowsCamera.exe", false},
      {{"Camera", DeviceUseKind::webcam, true}, "WindowsCamera.exe", true},
      {{"Microsoft.SkypeApp", DeviceUseKind::webcam, true}, "skypeapp", true},
      {{"Visio", DeviceUseKind::webcam, true}, "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_foreground_use(c.use, c.foreground), c.same) << c.use.program << " / " << c.foreground;
}

TEST_F(DevicesInUse, AnEventIsRepeatedAfterAnHourOrAChangeOfPresence) {
  start();
  const std::vector<DeviceUse> camera{{"spy.exe", DeviceUseKind::webcam}};
  system->uses = camera;
  ASSERT_EQ(check(kAwayMs).size(), 1u);
  const std::uint32_t node = *state.round_events[0].trace[0].node;

  // Stopped and started again ten minutes later, the user still away: the
  // node is excited again, no second event.
  system->uses.clear();
  // The empty reading ends the use; without it the next one would be the same use continuing, not
  // a new one.
  check(kAwayMs);
  // 36000 ticks for ten minutes makes 216000 an hour.
  mesh.tick += 36000;
  // Zeroed so that a positive value afterwards can only come from the second use.
  mesh.activation[node] = 0.0f;
  system->uses = camera;
  EXPECT_TRUE(check(kAwayMs).empty());
  EXPECT_GT(mesh.activation[node], 0.0f);

  // An hour after the report: told again.
  system->uses.clear();
  check(kAwayMs);
  // Brings the total to exactly 216000 ticks since the report: the full hour is already enough.
  mesh.tick += 216000 - 36000;
  system->uses = camera;
  ASSERT_EQ(check(kAwayMs).size(), 1u);
  EXPECT_EQ(*state.round_events[0].trace[0].node, node) << "the same node";

  // The user came back and left again between uses: told again at once.
  system->uses.clear();
  // The tick doesn't move here, so only the reading with the user present can bring the repeat.
  check(kPresentMs);
  system->uses = camera;
  EXPECT_EQ(check(kAwayMs).size(), 1u);
}

TEST_F(DevicesInUse, ABurstOfNewUsesIsJournalledAsItsFirstFewAndOneEvent) {
  start();
  for (int i = 0; i < 3000; ++i) system->uses.push_back({"outil" + std::to_string(i) + ".exe", DeviceUseKind::webcam});
  const auto events = check(kAwayMs);
  // 16 uses named and one event for the other 3000 - 16 = 2984.
  ASSERT_EQ(events.size(), 17u);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(events[i].key, "event.webcam_absent") << i;
  const canal::InboxEvent& rest = events[16];
  EXPECT_EQ(rest.key, "event.devices_more");
  EXPECT_EQ(rest.detail, "2984");
  EXPECT_EQ(rest.message, "2984 autres mises en marche de camera, de micro ou de capture d'ecran");
  EXPECT_EQ(rest.owner, "appareil");
  EXPECT_EQ(rest.verdict, 2) << "as grave as the uses it stands for";
  EXPECT_FLOAT_EQ(rest.weight, 0.85f);
  EXPECT_EQ(state.devices.size(), 3000u) << "every use read is known, so none is new at the next check";
  EXPECT_TRUE(check(kAwayMs).empty());

  // Reports past the bound forget the oldest: a use told long ago may be told again.
  for (int burst = 0; burst < 80; ++burst) {
    // 80 bursts of 16 make 1280 further reports, past the 1024 kept; the advancing tick makes each
    // burst younger than the last.
    mesh.tick += 10;
    system->uses.clear();
    for (int i = 0; i < 16; ++i)
      system->uses.push_back({"b" + std::to_string(burst) + "-" + std::to_string(i) + ".exe", DeviceUseKind::screen});
    check(kAwayMs);
  }
  EXPECT_EQ(state.device_watch.reports.size(), 1024u);
  EXPECT_LE(state.device_watch.nodes.size(), 1024u);
  EXPECT_FALSE(state.device_watch.reports.contains({"outil0.exe", DeviceUseKind::webcam})) << "the oldest went first";
  EXPECT_TRUE(state.device_watch.reports.contains({"b79-15.exe", DeviceUseKind::screen}));
  // A node laid for a name of nothing running goes with its report.
  std::size_t nodes = 0;
  for (std::size_t i = 0; i < mesh.nodes.size(); ++i) {
    const MeshNode& node = mesh.nodes[i];
    if (mesh.role[i] == NodeRole::free || node.owner != "appareil") continue;
    ++nodes;
    // What follows the prefix is the program name, the first half of a report's key.
    const std::string name = node.label.substr(std::string_view("appareil ").size());
    EXPECT_TRUE(std::ranges::any_of(state.device_watch.reports, [&](const auto& r) { return r.first.first == name; }))
        << node.label;
  }
  EXPECT_LE(nodes, kListedNodesEach);
}

TEST_F(DevicesInUse, EveryNewUseIsJudgedAndTheRunningProgramsAreToldFirst) {
  start();
  // Names that sort first, of no program running, push nothing out; the
  // running program's use takes none of the room they share.
  for (int i = 0; i < 20; ++i) system->uses.push_back({"a" + std::to_string(10 + i) + ".exe", DeviceUseKind::webcam});
  system->uses.push_back({"zcapture.exe", DeviceUseKind::webcam});
  // Being listed under a pid is what makes zcapture.exe a running program.
  frame.facts.names.emplace(20, "zcapture.exe");
  const auto events = check(kAwayMs);
  // The running program, then a10 to a25 as the sixteen named, then one event for the remaining
  // four, a26 to a29.
  ASSERT_EQ(events.size(), 18u);
  EXPECT_EQ(events[0].detail, "zcapture.exe");
  EXPECT_EQ(events[16].detail, "a25.exe");
  EXPECT_EQ(events[17].detail, "4");
  EXPECT_EQ(state.tables.soupcons.at(20).organs, (std::vector<std::string_view>{"appareil"}));
  EXPECT_TRUE(has_node(mesh, "appareil zcapture.exe"));
  EXPECT_FALSE(has_node(mesh, "appareil a29.exe")) << "judged and counted, past the nodes a check lays";
  // Uses folded into the count are recorded as reported too.
  EXPECT_TRUE(state.device_watch.reports.contains({"a29.exe", DeviceUseKind::webcam}));
}

TEST_F(DevicesInUse, TheKeysAReadingLeftUnreadAreKept) {
  system->unread_keys = 23000;
  check(kPresentMs);
  EXPECT_EQ(state.device_watch.unread_keys, 23000u);
  // A complete reading must overwrite the earlier count with zero.
  system->unread_keys = 0;
  check(kPresentMs);
  EXPECT_EQ(state.device_watch.unread_keys, 0u);
}

TEST_F(DevicesInUse, AReadingIsJudgedTheCheckItFinishesAndNoOtherStartsMeanwhile) {
  start();
  system->uses = {{"spy.exe", DeviceUseKind::microphone}};
  system->devices_still_reading = true;
  state.round_events.clear();
  devices_in_use_section(state, mesh, frame, true);
  // Rounds 0, 4 and 8 are due, yet start nothing while a reading is under way.
  for (int round = 0; round < 10; ++round) devices_in_use_section(state, mesh, frame, round % 4 == 0);
  EXPECT_TRUE(state.round_events.empty());
  EXPECT_EQ(system->device_readings, 2) << "the first reading and the one still under way";

  system->devices_still_reading = false;
  // Presence is taken from the check that finishes the reading: the user was present when it
  // started, and the event still says absent.
  frame.presence = {.idle_ms = kAwayMs};
  devices_in_use_section(state, mesh, frame, false);
  ASSERT_EQ(state.round_events.size(), 1u) << "taken at once, not at the next due round";
  EXPECT_EQ(state.round_events[0].key, "event.mic_absent");
  EXPECT_EQ(system->device_readings, 2);
}

}  // namespace
}  // namespace quorv::substrate
