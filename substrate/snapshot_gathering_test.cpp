/*
 * Fills a substrate state and a journal by hand, publishes a snapshot of them and checks the JSON
 * that comes out. A Publication ties together the shared state, mesh, substrate state and journal;
 * gather_snapshot_inputs turns it, the facts and the caller's lists into inputs, and
 * publish_photographie leaves the text in the shared state, where the test copies and parses it.
 * The publisher test reaches the same text through one callable. The distress surface is checked
 * alone, by counting ticks.
 */
#include "substrate/snapshot_gathering.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "substrate/photographie.hpp"

namespace quorv::substrate {
namespace {

TEST(SnapshotGathering, FromTheSubstrateState) {
  canal::SharedState shared;
  Mesh mesh = create_mesh();
  SubstrateState state;
  const NodeCreation hypothesis =
      create_typed_node(mesh, NodeRole::compute, NodeClass::hypothesis, "hyp.rancon", 0.5f, "hypothese");
  // Stops the test here, because the node's index goes into the state next.
  ASSERT_TRUE(hypothesis.created);
  state.hypotheses[3] = hypothesis.index;
  state.hypotheses[0] = 9999;  // outside the mesh: no reading
  state.familiarite = {{"a.exe", 1}, {"b.exe", 2}};
  state.lsa_protection = 1;
  state.isolation.enforce = false;
  state.isolation.rules.push_back({"out", "in"});
  state.tables.rafales_processus[7].lists[0] = {"f1", "f2", "f3"};
  state.tables.rafales_processus[8].lists[0] = {"f4", "f5", "f6", "f7"};
  state.tables.rafales_processus[8].lists[1] = {"d1"};
  state.round.perception.presence = {.idle_ms = 120'000};
  state.distress_presses = 2;
  JournalState journal;
  journal.counters = std::make_shared<journal::JournalCounters>();
  journal.counters->journal_written = 5;
  journal.recent_events.push_back({canal::InboxEvent{.owner = "substrat", .key = "event.start", .tick = 1}, 0});

  const Publication publication{shared, mesh, state, journal, 60.0f, 2, Instant{}, canal::HeartbeatReading::Past};
  GatheredLists lists;
  // The publication carries Instant{} and now is five seconds after it, which gives an
  // uptime_seconds of 5.
  const PublicationFacts facts{.now = Instant{} + std::chrono::seconds(5), .now_ms = 1000, .profile_folder = "C:\\u"};
  publish_photographie(shared, gather_snapshot_inputs(publication, facts, lists));

  const auto doc = nlohmann::json::parse(shared.copy_photographie().value());
  EXPECT_EQ(doc["uptime_seconds"], 5);
  EXPECT_EQ(doc["familiar_programs"], 2);
  EXPECT_EQ(doc["tables"]["familiarite"], 2);
  EXPECT_EQ(doc["tables"]["rafales_processus"], 2);
  // Summed over both processes: lists[0] holds 3 names for 7 and 4 for 8, so 7 files; lists[1]
  // holds one name in all, so 1 folder.
  EXPECT_EQ(doc["tables"]["rafales_fichiers"], 7);
  EXPECT_EQ(doc["tables"]["rafales_dossiers"], 1);
  EXPECT_EQ(doc["presence"], "presence.away");
  EXPECT_EQ(doc["lsass_protected"], true);
  // One rule is enough for "isolated" even with enforce false; simulating is what tells the two
  // modes apart.
  EXPECT_EQ(doc["isolation"]["state"], "isolated");
  EXPECT_EQ(doc["isolation"]["simulating"], true);
  // The list is packed, not indexed by slot: slot 0 points outside the mesh and is dropped, so the
  // node of slot 3 comes out as entry 0.
  ASSERT_EQ(doc["hypotheses"].size(), 1u);
  EXPECT_EQ(doc["hypotheses"][0]["key"], "hyp.rancon");
  EXPECT_EQ(doc["events"].size(), 1u);
  EXPECT_EQ(doc["distress"]["count"], 2);
  EXPECT_EQ(doc["distress"]["combo"], "Ctrl + Alt + Shift + A");
  // Follows from HeartbeatReading::Past; the publisher test passes Absent and gets "clean".
  EXPECT_EQ(doc["guard"]["last_stop"], "interrupted");
  EXPECT_EQ(doc["guard"]["journal"], false);
  EXPECT_EQ(doc["guard"]["journal_written"], 5);
  // Compared with the state rather than a literal, so a new default rate does not break the test.
  EXPECT_EQ(doc["organs"][1]["pulse_hz"], state.organs[1].pulse_hz);
  EXPECT_EQ(doc["memoire"]["organes"].size(), 26u);
}

TEST(SnapshotGathering, TheCensusOwnCostAndTraceCounters) {
  canal::SharedState shared;
  const Mesh mesh = create_mesh();
  SubstrateState state;
  state.census.judged = {1, 2, 3};
  state.census.process_count = 40;
  state.census.appearances = 2;
  state.census.busiest = {{"Chrome.EXE", 12.5, 42, 3.5f, true}};
  state.census.own.cpu_percent = 1.5f;
  state.census.own.memory_mb = 30.0;
  organs::TraceSession session;
  session.receiver = std::make_shared<organs::TraceChannel>();
  session.sink = std::make_shared<organs::TraceSink>();
  session.sink->dropped.add_one();
  // Must come before the move into state.trace, which leaves session.receiver null.
  state.round.trace_channel = session.receiver;
  state.round.received_events = 7;
  state.trace = std::move(session);
  const JournalState journal;
  GatheredLists lists;
  const Publication publication{shared, mesh, state, journal, 60.0f, 0, Instant{}, canal::HeartbeatReading::Absent};
  publish_photographie(shared, gather_snapshot_inputs(publication, PublicationFacts{}, lists));

  const auto doc = nlohmann::json::parse(shared.copy_photographie().value());
  EXPECT_EQ(doc["reading"]["process_count"], 40);
  EXPECT_EQ(doc["reading"]["new_processes"], 2);
  // Published in lower case, though the census holds "Chrome.EXE".
  EXPECT_EQ(doc["reading"]["top_processes"][0]["name"], "chrome.exe");
  EXPECT_EQ(doc["reading"]["top_processes"][0]["is_new"], true);
  // 1.5 and 30.0 are exact in binary, so the float survives widening to double and plain equality
  // holds; 0.1f would not equal 0.1.
  EXPECT_EQ(doc["reading"]["self_cpu_percent"], 1.5);
  // Nothing here sets this share, and it is published as null, not as 0.
  EXPECT_EQ(doc["reading"]["self_cpu_service"], nullptr);
  EXPECT_EQ(doc["reading"]["self_memory_mb"], 30.0);
  EXPECT_EQ(doc["tally"]["unusual"], 3);
  EXPECT_EQ(doc["tracing"], true);
  EXPECT_EQ(doc["traced_events"], 7);
  EXPECT_EQ(doc["traced_dropped"], 1);
}

TEST(SnapshotGathering, PublisherAddsHardeningAndChannelStatus) {
  canal::SharedState shared;
  const Mesh mesh = create_mesh();
  const SubstrateState state;
  const JournalState journal;
  auto channel = std::make_shared<canal::ChannelStatus>();
  channel->note_unknown_caller();
  const auto publish =
      snapshot_publisher(canal::HardeningReport{.failures = {"handles stricts : refus"}, .dynamic_code = true}, channel,
                         [] { return PublicationFacts{}; });
  publish(Publication{shared, mesh, state, journal, 60.0f, 0, Instant{}, canal::HeartbeatReading::Absent});
  const auto guard = nlohmann::json::parse(shared.copy_photographie().value())["guard"];
  // The protection in force and the refused one are reported side by side: a failure in the list
  // does not hide dynamic_code.
  EXPECT_EQ(guard["hardening"], "code dynamique interdit");
  EXPECT_EQ(guard["hardening_refused"], nlohmann::json::array({"handles stricts : refus"}));
  EXPECT_EQ(guard["unknown_caller"], true);
  EXPECT_EQ(guard["last_stop"], "clean");
}

TEST(SnapshotGathering, DistressSurfaceLastsEighteenHundredTicks) {
  DistressSurface surface;
  const std::vector<canal::InboxEvent> press{canal::InboxEvent{.owner = "detresse", .verdict = canal::kNormal}};
  const std::vector<canal::InboxEvent> quiet{canal::InboxEvent{.owner = "substrat"}};
  EXPECT_FALSE(surface.surface());
  surface.note_tick(press);  // tick 1000
  EXPECT_TRUE(surface.surface());
  // note_tick is given no tick number, so the surface advances by calls. The press is tick 1000
  // and these 1799 quiet calls reach 2799, still shown; the 1800th call after the press ends it,
  // even with an empty list.
  for (int tick = 1001; tick <= 2799; ++tick) surface.note_tick(quiet);
  EXPECT_TRUE(surface.surface());  // tick 2799
  surface.note_tick({});           // tick 2800
  EXPECT_FALSE(surface.surface());
}

}  // namespace
}  // namespace quorv::substrate
