/*
 * Checks the path from a hand-filled SubstrateState to the published snapshot text. All the tests
 * but the last build a Publication, gather and publish it, then parse the JSON copied back from
 * SharedState, so a failure may lie in the gathering or in the writer. The fifth goes through
 * snapshot_publisher instead of calling the gatherer directly. The last one drives DistressSurface
 * alone, tick by tick.
 */
#include "snapshot/snapshot_gathering.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "snapshot/photographie.hpp"

namespace quorv::substrate {
namespace {

// Sets at least one value in many separate parts of the state, with figures chosen to differ where
// two sources could be confused, then looks for each in the JSON.
TEST(SnapshotGathering, FromTheSubstrateState) {
  canal::SharedState shared;
  Mesh mesh = create_mesh();
  SubstrateState state;
  const NodeCreation hypothesis =
      create_typed_node(mesh, NodeRole::compute, NodeClass::hypothesis, "hyp.rancon", 0.5f, "hypothese");
  ASSERT_TRUE(hypothesis.created);
  // The slots are filled out of order, and only this one names a real node, so exactly one
  // hypothesis must be published.
  state.hypotheses[3] = hypothesis.index;
  state.hypotheses[0] = 9999;  // outside the mesh: no reading
  state.familiarite = {{"a.exe", 1}, {"b.exe", 2}};
  state.lsa_protection = 1;
  state.isolation.enforce = false;
  state.isolation.status = IsolationStatus::Failed;
  // Three paths here and four under pid 8 give the total of 7 files; the single folder of pid 8
  // gives the folder total of 1.
  state.tables.rafales_processus[7].paths = {"f1", "f2", "f3"};
  state.tables.rafales_processus[8].paths = {"f4", "f5", "f6", "f7"};
  state.tables.rafales_processus[8].folders = {"d1"};
  state.tables.rafales_processus[8].operations = 9;
  state.tables.rafales_processus[8].renames = 2;
  state.round.perception.presence = {.idle_ms = 120'000};
  state.distress_presses = 5;  // three of them absorbed by the cooldown
  state.distress_reactions = 2;
  state.clipboard = {.guard_name = "DaruDoduRazodurur.exe", .guard_present = true, .findings = 4};
  state.devices = {{"visio.exe", organs::DeviceUseKind::webcam}, {"visio.exe", organs::DeviceUseKind::microphone}};
  state.traps.canaries.canaries = {{"C:\\u\\Documents\\0a.docx", "x", 1}};
  state.traps.decoys = {{"C:\\u\\Documents\\wallet.dat", 0}, {"D:\\Login Data", 2}};
  state.settings_unsaved = "Acces refuse.";
  JournalState journal;
  journal.counters = std::make_shared<journal::JournalCounters>();
  journal.counters->journal_written = 5;
  journal.recent_events.push_back({canal::InboxEvent{.owner = "substrat", .key = "event.start", .tick = 1}, 0});

  // Past marks an interrupted run, the one kind of stop whose gap is passed on as watching time.
  const canal::HeartbeatReading interrupted{canal::HeartbeatReading::Past, 1800};
  const Publication publication{shared, mesh, state, journal, 60.0f, 2, Instant{}, interrupted, true};
  GatheredLists lists;
  // The run starts at Instant{}, so a monotonic clock 5 seconds later must give an uptime of 5,
  // whatever now_ms says.
  const PublicationFacts facts{.now = Instant{} + std::chrono::seconds(5), .now_ms = 1000, .profile_folder = "C:\\u"};
  publish_photographie(shared, gather_snapshot_inputs(publication, facts, lists));

  const auto doc = nlohmann::json::parse(shared.copy_photographie().value());
  EXPECT_EQ(doc["uptime_seconds"], 5);
  EXPECT_EQ(doc["familiar_programs"], 2);
  EXPECT_EQ(doc["tables"]["familiarite"], 2);
  EXPECT_EQ(doc["tables"]["rafales_processus"], 2);
  EXPECT_EQ(doc["tables"]["rafales_fichiers"], 7);
  EXPECT_EQ(doc["tables"]["rafales_dossiers"], 1);
  EXPECT_EQ(doc["burst_tracked"], 2);
  // Pid 8 has the most files, 4 against 3. Its 9 opens over 4 files make 2.25, shown with one
  // decimal as 2.2.
  EXPECT_EQ(doc["burst_top"], "PID 8 : 4 fichiers, 1 dossiers, 9 ouvertures (2.2/fichier), 2 renommages -> Quiet");
  // The idle time equals kPresenceIdleMs exactly, so this also fixes the bound as inclusive.
  EXPECT_EQ(doc["presence"], "presence.away");
  EXPECT_EQ(doc["lsass_protected"], true);
  EXPECT_EQ(doc["isolation"]["state"], "failed");
  // Simulating is the reverse of enforce, which was set to false above.
  EXPECT_EQ(doc["isolation"]["simulating"], true);
  ASSERT_EQ(doc["hypotheses"].size(), 1u);
  EXPECT_EQ(doc["hypotheses"][0]["key"], "hyp.rancon");
  EXPECT_EQ(doc["events"].size(), 1u);
  // The count follows distress_reactions, 2, and not the 5 presses.
  EXPECT_EQ(doc["distress"]["count"], 2);
  EXPECT_EQ(doc["clipboard"],
            nlohmann::json::parse(R"({"retrait": true, "gardien": "DaruDoduRazodurur.exe", "constats": 4})"));
  EXPECT_EQ(doc["surface"], true);
  EXPECT_EQ(doc["devices"],
            nlohmann::json::parse(R"([["device.webcam", "visio.exe"], ["device.microphone", "visio.exe"]])"));
  EXPECT_EQ(doc["canaries"], 1);
  EXPECT_EQ(doc["decoys"], 2);
  EXPECT_EQ(doc["pieges"], nlohmann::json::parse(
                               R"([["%USERPROFILE%\\Documents\\0a.docx", "traps.kind_canary"],
      ["%USERPROFILE%\\Documents\\wallet.dat", "traps.kind_wallet"], ["D:\\Login Data", "traps.kind_browser_logins"]])"));
  // The test never sets the combination, so this checks the state's default.
  EXPECT_EQ(doc["distress"]["combo"], "Ctrl + Alt + Shift + A");
  EXPECT_EQ(doc["guard"]["last_stop"], "interrupted");
  EXPECT_EQ(doc["guard"]["last_stop_uptime"], 1800) << "the heartbeat's gap, as the start journalled it";
  // No sender was given, yet the written count below still comes through, because the counters are
  // read independently of it.
  EXPECT_EQ(doc["guard"]["journal"], false);
  EXPECT_EQ(doc["guard"]["journal_written"], 5);
  EXPECT_EQ(doc["guard"]["settings_unsaved"], "Acces refuse.") << "the settings file lacks what memory holds";
  EXPECT_EQ(doc["organs"][1]["pulse_hz"], state.organs[1].pulse_hz);
  // One row for each entry of state_inventory; a table added there has to change this number too.
  EXPECT_EQ(doc["memoire"]["organes"].size(), 26u);
}

// The suspects the snapshot shows are what a distress press acts on: those
// whose accusation waits for their signer count while their process runs.
TEST(SnapshotGathering, SuspectsCountWhatAPressActsOn) {
  // Four sources each give one live suspect: a tagged process and three kinds of waiting
  // accusation. Two more waiting entries belong to processes that have ended.
  canal::SharedState shared;
  Mesh mesh = create_mesh();
  SubstrateState state;
  organs::tag_process_organe(state.tables.soupcons, 812, "cmd.exe", "processus");
  state.tables.soupcons_en_attente.push_back({SuspectProcess{"attend.exe", 5000, {}}, "C:\\u\\attend.exe", 1});
  state.tables.flux_en_attente.push_back({{7000, 443, {203, 0, 113}}, "nouveau.exe", {"C:\\u\\nouveau.exe", 1}});
  state.tables.flux_en_attente.push_back({{6100, 443, {203, 0, 113}}, "fini.exe", {"C:\\u\\fini.exe", 1}});
  state.tables.rafales_en_attente.push_back({.pid = 9000, .program = "chiffre.exe"});
  state.tables.rafales_en_attente.push_back({.pid = 6200, .program = "fini.exe"});
  // Pids 6100 and 6200 are left out on purpose: their accusations still wait, but they must not
  // count, which leaves 4 of the 6 entries.
  state.tables.pids_connus = {812, 5000, 7000, 9000};
  JournalState journal;
  const Publication publication{shared, mesh, state, journal};
  GatheredLists lists;
  publish_photographie(shared, gather_snapshot_inputs(publication, {}, lists));
  const auto doc = nlohmann::json::parse(shared.copy_photographie().value());
  EXPECT_EQ(doc["tables"]["suspects"], 4);
  // The table size and the distress section must agree, so that the user sees the same number in
  // both places.
  EXPECT_EQ(doc["distress"]["suspects"], 4);
}

// Covers the process census, the guard's own cost and the trace counters, with a real channel and
// sink but no running trace.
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
  // The channel has to be shared before the session is moved into the state below, since the
  // moved-from pointer would be null.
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
  // The census holds "Chrome.EXE"; the gatherer lowers it before publication.
  EXPECT_EQ(doc["reading"]["top_processes"][0]["name"], "chrome.exe");
  EXPECT_EQ(doc["reading"]["top_processes"][0]["is_new"], true);
  // 1.5 has an exact binary form, so the float survives the trip through text and compares equal.
  EXPECT_EQ(doc["reading"]["self_cpu_percent"], 1.5);
  // The guard's separate share was never set, and an empty optional must appear as null and not as
  // 0.
  EXPECT_EQ(doc["reading"]["self_cpu_service"], nullptr);
  EXPECT_EQ(doc["reading"]["self_memory_mb"], 30.0);
  EXPECT_EQ(doc["tally"]["unusual"], 3);
  EXPECT_EQ(doc["tracing"], true);
  EXPECT_EQ(doc["traced_events"], 7);
  EXPECT_EQ(doc["traced_dropped"], 1);
}

// Follows holds, consents and the lock through publication, using times set relative to one fixed
// wall clock.
TEST(SnapshotGathering, HoldsConsentsAndTheLock) {
  canal::SharedState shared;
  const Mesh mesh = create_mesh();
  SubstrateState state;
  constexpr std::uint64_t kNowMs = 1'800'000'000'000;
  // The ages are 250 s, 320 s and 5 s in the future. Against the 300 s of kHoldSeconds they give
  // 50 seconds left, none, and the full 300.
  state.holding.holds = {{"crypt.exe", "12", "ask.encryption_burst", 7, kNowMs - 250'000, false},
                         {"leurre.exe", "", "ask.decoy_selective", 8, kNowMs - 320'000, true},
                         {"later.exe", "", "ask.distress", 9, kNowMs + 5'000, false}};
  // Only pid 7 has a pending identity, so only the first question can be remembered.
  state.holding.pending_identities.emplace(
      7, std::pair{responses::Identity(responses::Signed{"P", "crypt.exe"}), "crypt.exe"});
  state.grants = {{responses::Unsigned{R"(C:\Tools\X.exe)", "?"}, responses::GrantScope::FileWriteBurst, "X.exe"},
                  {responses::Signed{"Editeur", "Outil.exe"}, responses::GrantScope::FileWriteBurst, "Outil.exe"}};
  state.vault.emplace();
  state.vault->baseline.verrou = "pbkdf2-sha256$1000$00$00";
  state.verrou.locked_until_ms = kNowMs + 29'001;
  state.verrou.issues = 3;
  state.verrou.derniere = "attente";
  const JournalState journal;
  GatheredLists lists;
  // With the monotonic clock at one hour, even the oldest hold starts after its zero: 3600 - 320 =
  // 3280 s.
  const PublicationFacts facts{.now = Instant{} + std::chrono::hours(1), .now_ms = kNowMs};
  publish_photographie(shared, gather_snapshot_inputs(Publication{shared, mesh, state, journal}, facts, lists));

  const auto doc = nlohmann::json::parse(shared.copy_photographie().value());
  const auto& questions = doc["questions"];
  ASSERT_EQ(questions.size(), 3u);
  EXPECT_EQ(questions[0]["seconds_left"], 50);
  EXPECT_EQ(questions[0]["can_remember"], true);
  EXPECT_EQ(questions[0]["detail"], "12");
  // A hold older than the limit shows null, which keeps it distinct from a countdown that has
  // reached 0.
  EXPECT_TRUE(questions[1]["seconds_left"].is_null());
  EXPECT_EQ(questions[1]["can_remember"], false);
  EXPECT_EQ(questions[2]["seconds_left"], 300) << "a clock set back counts as a hold just made";
  // The key of an unsigned program is built from the lower-cased path, while the detail keeps the
  // path as it was written.
  EXPECT_EQ(doc["consents"][0]["key"], "u:c:\\tools\\x.exe|?");
  EXPECT_EQ(doc["consents"][0]["kind"], "unsigned");
  EXPECT_EQ(doc["consents"][0]["detail"], R"(C:\Tools\X.exe)");
  EXPECT_EQ(doc["consents"][1]["kind"], "signed");
  EXPECT_EQ(doc["consents"][1]["detail"], "Editeur");
  EXPECT_EQ(doc["verrou"]["protege"], true) << "from the settings record, whatever the mesh holds";
  // The wait is rounded up to whole seconds, so 29001 ms is shown as 30 and the user is never told
  // to retry too early.
  EXPECT_EQ(doc["verrou"]["attente_s"], 30);
  EXPECT_EQ(doc["verrou"]["issues"], 3);
  EXPECT_EQ(doc["verrou"]["derniere"], "attente");
  EXPECT_EQ(doc["verrou"]["en_cours"], false);
}

// Calls the function that snapshot_publisher returns, to check the values that
// gather_snapshot_inputs leaves at their defaults.
TEST(SnapshotGathering, PublisherAddsHardeningAndChannelStatus) {
  canal::SharedState shared;
  const Mesh mesh = create_mesh();
  const SubstrateState state;
  const JournalState journal;
  auto channel = std::make_shared<canal::ChannelStatus>();
  // Noted before the publication, because the publisher reads the channel's status at the moment
  // it is called.
  channel->note_unknown_caller();
  const auto publish =
      snapshot_publisher(canal::HardeningReport{.failures = {"handles stricts : refus"}, .dynamic_code = true}, channel,
                         [] { return PublicationFacts{}; });
  publish(Publication{shared, mesh, state, journal, 60.0f, 0, Instant{}, {canal::HeartbeatReading::Absent, 0}});
  const auto guard = nlohmann::json::parse(shared.copy_photographie().value())["guard"];
  EXPECT_EQ(guard["hardening"], "code dynamique interdit");
  EXPECT_EQ(guard["hardening_refused"], nlohmann::json::array({"handles stricts : refus"}));
  EXPECT_EQ(guard["unknown_caller"], true);
  // An absent heartbeat reading is shown as a clean stop.
  EXPECT_EQ(guard["last_stop"], "clean");
  EXPECT_TRUE(guard["last_stop_uptime"].is_null()) << "a clean stop leaves no watching time";
}

// Checks both edges of the period: a press at tick 1000 holds the surface through tick 2799, and
// 2800 - 1000 = 1800 ends it.
TEST(SnapshotGathering, DistressSurfaceLastsEighteenHundredTicks) {
  DistressSurface surface;
  const std::vector<canal::InboxEvent> press{canal::InboxEvent{.owner = "detresse", .verdict = canal::kNormal}};
  const std::vector<canal::InboxEvent> quiet{canal::InboxEvent{.owner = "substrat"}};
  EXPECT_FALSE(surface.surface());
  surface.note_tick(press);  // tick 1000
  EXPECT_TRUE(surface.surface());
  // These 1799 quiet ticks carry events of another owner, which must neither prolong the surface
  // nor end it early.
  for (int tick = 1001; tick <= 2799; ++tick) surface.note_tick(quiet);
  EXPECT_TRUE(surface.surface());  // tick 2799
  // A tick without events still has to advance the count, otherwise the surface would stay up
  // while nothing happens.
  surface.note_tick({});           // tick 2800
  EXPECT_FALSE(surface.surface());
}

}  // namespace
}  // namespace quorv::substrate
