/*
 * Checks how keyboards and USB storage that are newly listed turn into events. Each test is a run
 * of checks over one mesh, one state and one fake system: the first check lays down the remembered
 * lists, and each later one is compared with the reading before it. Device lists are changed
 * through the fake between checks. The tests cover all three clues together, a table of pairs and
 * single clues, a list that vanishes for one reading, and a mesh without energy for a node.
 */
#include "perception/peripheral_arrivals.hpp"

#include <gtest/gtest.h>

#include "organs/device_lists.hpp"
#include "perception/fake_watchers.hpp"
#include "substrate/mesh/clue_probe.hpp"
#include "substrate/state/familiar.hpp"
#include "substrate/state/fixed_assemblies.hpp"

namespace quorv::substrate {
namespace {

constexpr std::string_view kHid = organs::kHidDevicesKey;
constexpr std::string_view kStorage = organs::kUsbStorageKey;
const organs::PresenceRecord kAway{.idle_ms = 300000};
const organs::PresenceRecord kPresent{.idle_ms = 1000};

class PeripheralArrivals : public ::testing::Test {
 protected:
  // The fixed assemblies must be built before a check: the link assertions dereference
  // state.hypotheses and state.organ_nodes.
  void SetUp() override {
    build_fixed_assemblies(state, mesh);
    state.round.watchers = system;
  }
  // Replaces the whole list under the key, so a device that should stay plugged in has to be named
  // again.
  void plug(std::string_view key, std::vector<std::string> names) { system->devices[std::string(key)] = names; }
  std::vector<canal::InboxEvent> check(const organs::PresenceRecord& presence) {
    // Emptied so that the result holds this check's events alone; the devices remembered in state
    // carry over to the next check.
    state.round_events.clear();
    peripheral_arrivals(state, mesh, presence);
    return state.round_events;
  }

  Mesh mesh = create_mesh();
  SubstrateState state;
  std::shared_ptr<FakeWatchers> system = std::make_shared<FakeWatchers>();
};

TEST_F(PeripheralArrivals, AKeyboardPlantedWhileAwayIsSuspect) {
  plug(kHid, {"VID_046D&PID_C31C"});
  EXPECT_TRUE(check(kAway).empty()) << "the first check only records";

  // The new model is listed twice and must still give one event.
  plug(kHid, {"VID_046D&PID_C31C", "VID_DEAD&PID_BEEF", "VID_DEAD&PID_BEEF"});
  const auto events = check(kAway);
  ASSERT_EQ(events.size(), 1u);
  const canal::InboxEvent& e = events[0];
  EXPECT_EQ(e.key, "event.device_planted");
  // Three clues hold at once here (away, extra keyboard, unknown model); the pairs in the table
  // further down stop at verdict 1.
  EXPECT_EQ(e.verdict, 2);
  EXPECT_FLOAT_EQ(e.weight, 1.0f);
  EXPECT_EQ(e.message, "peripherique apparu (T1200) : VID_DEAD&PID_BEEF");
  EXPECT_EQ(e.detail, "VID_DEAD&PID_BEEF");
  EXPECT_EQ(e.owner, "peripheriques");
  EXPECT_EQ(step_keys(e), (std::vector<std::string_view>{"clue.device_absent", "clue.device_extra_keyboard",
                                                         "clue.device_unknown_model", "device.keyboard_added"}));
  ASSERT_TRUE(e.trace[0].node);
  const std::uint32_t node = *e.trace[0].node;
  EXPECT_EQ(mesh.nodes[node].label, "peripherique VID_DEAD&PID_BEEF");
  EXPECT_EQ(mesh.nodes[node].flags & (kFlagPerceived | kFlagProtected), kFlagPerceived | kFlagProtected);
  EXPECT_FLOAT_EQ(link_weight(mesh, node, *state.hypotheses[4]), 0.7f);
  EXPECT_FLOAT_EQ(link_weight(mesh, node, *state.hypotheses[kCredentialsSlot]), 0.4f);
  EXPECT_FLOAT_EQ(link_weight(mesh, *state.organ_nodes[0], node), 0.7f);

  EXPECT_TRUE(check(kAway).empty()) << "a device is judged once while it stays listed";
}

TEST_F(PeripheralArrivals, CluesDecideWhetherANewcomerIsReported) {
  struct Case {
    std::string_view key;
    bool had_keyboards;
    bool away;
    bool familiar;
    std::string_view event;  // empty: not reported
    float weight;
    std::string_view technique;
  };
  // One clue alone is not reported, two are. Away with an extra keyboard gives 0.9; the unknown
  // model paired with either of the others gives 0.8.
  const Case cases[] = {
      {kStorage, true, true, false, "event.device_new", 0.8f, "T1091"},
      {kStorage, true, false, false, "", 0, ""},                      // unknown alone
      {kStorage, true, true, true, "", 0, ""},                        // away alone
      {kHid, false, true, false, "event.device_new", 0.8f, "T1200"},  // no extra-keyboard clue on an empty set
      {kHid, false, true, true, "", 0, ""},
      {kHid, true, true, true, "event.device_new", 0.9f, "T1200"},
      {kHid, true, false, false, "event.device_new", 0.8f, "T1200"},
      {kHid, true, false, true, "", 0, ""},
  };
  for (const Case& c : cases) {
    // Without remembered peripherals the next check is a first check again, so the rows do not
    // depend on each other's devices. The mesh is not rebuilt between rows.
    state.peripherals.reset();
    state.familiarite.clear();
    system->devices.clear();
    if (c.had_keyboards) plug(kHid, {"VID_0001"});
    check(kPresent);
    // Done between the recording check and the judged one, so the familiar rows differ from the
    // others in the unknown-model clue only.
    if (c.familiar) remember_program(state, "NEW&01");
    // With a keyboard already there, the HID list becomes VID_0001 and NEW&01. In the other rows
    // NEW&01 is listed twice, which must still count as one arrival.
    plug(c.key, {c.key == kHid && c.had_keyboards ? "VID_0001" : "NEW&01", "NEW&01"});
    const auto events = check(c.away ? kAway : kPresent);
    const std::string what = std::string(c.key) + " " + std::to_string(c.had_keyboards) + std::to_string(c.away) +
                             std::to_string(c.familiar);
    if (c.event.empty()) {
      EXPECT_TRUE(events.empty()) << what;
      continue;
    }
    ASSERT_EQ(events.size(), 1u) << what;
    EXPECT_EQ(events[0].key, c.event) << what;
    EXPECT_EQ(events[0].verdict, 1) << what;
    EXPECT_FLOAT_EQ(events[0].weight, c.weight) << what;
    EXPECT_EQ(events[0].message, "peripherique apparu (" + std::string(c.technique) + ") : NEW&01") << what;
  }
}

TEST_F(PeripheralArrivals, AnUnreadableListIsRememberedEmpty) {
  plug(kStorage, {"Disk&Ven_A"});
  check(kPresent);
  // The fake now has no list under either key, which the check must take as an empty reading and
  // not as a reason to keep the old one.
  system->devices.clear();
  EXPECT_TRUE(check(kAway).empty());
  ASSERT_TRUE(state.peripherals);
  EXPECT_TRUE(state.peripherals->storage.empty());
  plug(kStorage, {"Disk&Ven_A"});
  EXPECT_EQ(check(kAway).size(), 1u) << "readable again: new again";
}

TEST_F(PeripheralArrivals, ARefusedNodeStillGivesTheEvent) {
  check(kPresent);
  // With no energy left the mesh refuses the node, so the steps carry none, but the arrival must
  // still be told.
  mesh.energy_available = 0.0f;
  plug(kStorage, {"Disk&Ven_B"});
  const auto events = check(kAway);
  ASSERT_EQ(events.size(), 1u);
  for (const canal::TraceStep& step : events[0].trace) EXPECT_FALSE(step.node);
}

}  // namespace
}  // namespace quorv::substrate
