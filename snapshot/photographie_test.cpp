/*
 * Renders snapshots from hand-built inputs and checks the resulting JSON, partly as raw text and
 * partly as a parsed document. Tests start either from the filled Fixture or from a bare Mesh with
 * default inputs, change a few values and render again. One test pins the whole text against a
 * stored file; the others pin single rules such as member order, caps, rounding and what becomes
 * null. Time comes from fixed values in the inputs, so results don't depend on when the tests run.
 */
#include "snapshot/photographie.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "snapshot/photographie_sections.hpp"
#include "snapshot/piege_display.hpp"
#include "tests/support/testdata.hpp"

namespace quorv::substrate {
namespace {

using nlohmann::ordered_json;
using std::chrono::milliseconds;

// A fixed instant, ten hours after the clock's epoch, so the ages and offsets of seconds or
// minutes used below stay on the positive side of it.
const Instant kNow = Instant{} + std::chrono::hours(10);

// One row of the mesh tables built by add_nodes. owner is a view, so the text behind it has to
// outlive the row; the calls here pass string literals.
struct NodeFacts {
  NodeRole role;
  NodeState state;
  NodeClass node_class;
  float activation;
  std::string label;
  std::uint16_t flags;
  std::string_view owner;
};

// Shortens the rows: a test that cares about class and activation can leave out label, flags and
// owner, and gets an unlabelled node of "substrat" with no flags.
NodeFacts node(NodeRole role, NodeState state, NodeClass node_class, float activation, std::string label = "",
               std::uint16_t flags = 0, std::string_view owner = "substrat") {
  return {role, state, node_class, activation, std::move(label), flags, owner};
}

// Both ends are slot numbers, not identifiers, and nothing here checks that such a slot exists;
// the Reflexion test uses that to build a link from a slot past the end.
struct LinkFacts {
  std::uint32_t from;
  std::uint32_t to;
  LinkKind kind;
  float weight;
};

LinkFacts link(std::uint32_t from, std::uint32_t to, LinkKind kind, float weight) { return {from, to, kind, weight}; }

// Appends the rows in order, so in an empty mesh the first row becomes slot 0, the second slot 1,
// and so on; links are written against those numbers. The rows are taken by value so that labels
// can be moved out of them.
void add_nodes(Mesh &mesh, std::vector<NodeFacts> nodes) {
  for (NodeFacts &n : nodes) {
    // The slot has to be appended first: the writes below index parallel arrays that must already
    // reach i.
    const std::uint32_t i = append_node_slot(mesh);
    mesh.role[i] = n.role;
    mesh.state[i] = n.state;
    mesh.node_class[i] = n.node_class;
    mesh.activation[i] = n.activation;
    mesh.nodes[i].label = std::move(n.label);
    mesh.nodes[i].flags = n.flags;
    mesh.nodes[i].owner = n.owner;
  }
}

// Keeps mesh.links and mesh.link_weight the same length, because a link's weight is found at the
// link's own index. Adding to one without the other would shift the weights of later links.
void add_links(Mesh &mesh, const std::vector<LinkFacts> &links) {
  for (const LinkFacts &l : links) {
    MeshLink &added = mesh.links.emplace_back();
    added.from = l.from;
    added.to = l.to;
    added.kind = l.kind;
    mesh.link_weight.push_back(l.weight);
  }
}

// A small substrate state with something in every section.
struct Fixture {
  // The objects below are the storage behind inputs, which keeps the addresses of mesh, events and
  // vault. A change to one of them after construction therefore shows in the next snapshot, and a
  // copied Fixture would still point into the one it was copied from.
  Mesh mesh;
  std::deque<RecentEvent> events;
  // In order: pid, files, folders, opens, renames. 4242 has the most files, 40 against 5, so it is
  // the one burst_line names; its 480 opens make 12.0 per file.
  std::vector<BurstActivity> bursts{{4242, 40, 2, 480, 3}, {77, 5, 1, 6, 0}};
  std::vector<std::filesystem::path> canaries{"C:\\Users\\ana\\Documents\\Budget 2026.xlsx"};
  // One path lies outside the profile folder set below and one inside it, to exercise both ways of
  // showing a path.
  std::vector<PlantedDecoy> decoys{{"D:\\partage\\wallet.dat", 0}, {"C:\\Users\\ana\\.ssh\\id_ed25519", 3}};
  std::vector<HeldQuestion> questions;
  // Quotes and backslashes in the keys and names have to be escaped in the JSON text.
  std::vector<ConsentItem> consents{{"s:editeur \"sur\"|outil.exe", "Outil.exe", "signed", "Editeur \"Sur\""},
                                    {"u:c:\\apps\\x.exe|00112233aabbccdd", "x.exe", "unsigned", "C:\\Apps\\x.exe"}};
  std::vector<organs::DeviceUseItem> devices{{"device.webcam", "visio.exe"}};
  std::vector<BrowserExtension> extensions;
  std::vector<organs::Browser> unread{organs::Browser::chrome};
  std::vector<FullHypothesisReading> hypotheses{
      {"hyp.exfiltration", "", 2, 0.35f, 0.0f, 0.0f, false},
      {"hyp.rancon", "event.doubt_single_source", 1, 0.6f, 0.25f, 0.1575f, true}};
  state::Baseline vault;
  SnapshotInputs inputs;

  Fixture() {
    mesh.tick = 5400;
    mesh.energy_available = 118.5f;
    mesh.energy_used = 0.016f;
    mesh.regime = MeshRegime::nominal;
    mesh.nodes_created = 12;
    mesh.links_pruned = 1;
    // The order of these rows fixes the slot numbers: the links below use 0 to 3 and the newer
    // event's trace points at node 3, so a row put in front would redirect them. The rows also
    // carry awkward values on purpose: an empty slot, a label with quotes and a newline, and a NaN
    // activation, which a plain less-than could not sort consistently.
    add_nodes(
        mesh,
        {
            node(NodeRole::free, NodeState::empty, NodeClass::none, 0.0f),
            node(NodeRole::compute, NodeState::active, NodeClass::hypothesis, 0.6f, "hyp.rancon", 0x21),
            node(NodeRole::reflect, NodeState::loaded, NodeClass::doubt, 0.25f, "doute", 0, "doute"),
            node(NodeRole::memory, NodeState::active, NodeClass::observation, 0.5f, "ligne \"x\"\n", 0, "processus"),
            node(NodeRole::gate, NodeState::loaded, NodeClass::familiar, 0.1f, "habitude"),
            node(NodeRole::memory, NodeState::loaded, NodeClass::user_request, 0.6f, "verrou des exceptions x",
                 kFlagProtected),
            node(NodeRole::link, NodeState::inhibited, NodeClass::observation, std::numeric_limits<float>::quiet_NaN()),
        });
    // The causality link runs from the observation to the hypothesis, the refutation from the
    // doubt to it, and the contradiction starts at the empty slot 0.
    add_links(mesh, {link(3, 1, LinkKind::causality, 0.7f), link(2, 1, LinkKind::refutation, 0.45f),
                     link(0, 1, LinkKind::contradiction, 0.5f)});

    canal::InboxEvent older{.message = "ancien",
                            .detail = "1",
                            .owner = "substrat",
                            .key = "event.start",
                            .tick = 10,
                            .weight = 0.2f,
                            .verdict = canal::kNormal};
    // Text that strains the writer: an accented letter, a backslash, a newline and two control
    // characters, plus an infinite weight, for which JSON has no number.
    canal::InboxEvent newer{.message = "rafale d'écriture \\ 12 fichiers",
                            .detail = "12\n\x01\x7f",
                            .owner = "processus",
                            .key = "event.burst",
                            .tick = 5399,
                            .weight = std::numeric_limits<float>::infinity(),
                            .verdict = canal::kSuspect};
    newer.trace.push_back(canal::TraceStep{.value = "crypt.exe",
                                           .node = 3,
                                           .organ = "processus",
                                           .key = "trace.seen",
                                           .tick = 5398,
                                           .inferred = false,
                                           .relation = 0});
    // The concluded step names no node or relation and has an empty value, so the defaults of
    // TraceStep are written too.
    newer.trace.push_back(
        canal::TraceStep{.value = "", .organ = "substrat", .key = "trace.concluded", .tick = 5399, .inferred = true});
    // Oldest at the front, as the snapshot reads the queue from its back to list the newest first.
    // The trace has to be complete by now, since push_back stores a copy of the event.
    events.push_back({older, 0});
    events.push_back({newer, 2});

    // Asked 299.5 s ago, which leaves half a second of the 300 and shows as 1; the next question
    // is exactly 300 s old and shows null.
    questions.push_back({4242, "crypt.exe", "ask.encryption_burst", "12", kNow - milliseconds(299'500), true});
    questions.push_back({99, "leurre.exe", "ask.decoy_selective", "2", kNow - std::chrono::seconds(300), false});

    BrowserExtension e;
    e.browser = organs::Browser::edge;
    e.id = "abcdefghijklmnop";
    e.name = "Capture\tpro";
    e.version = "2.0.1";
    e.enabled = true;
    e.origin = organs::ExtensionOrigin::sideloaded;
    e.permissions = {"tabs", "cookies"};
    e.hosts = {"<all_urls>"};
    e.risk = organs::RiskLevel::high;
    e.flags = {"ext.flag.all_urls"};
    extensions.push_back(e);
    // Copied from e and then altered, so the two entries share id, name, permissions and high
    // risk, and differ in origin, hosts and flags.
    BrowserExtension builtin = e;
    builtin.origin = organs::ExtensionOrigin::builtin;
    builtin.hosts.clear();
    builtin.flags.clear();
    extensions.push_back(builtin);

    vault.programs = {{"a", 1}, {"b", 3}, {"c", 2}};
    vault.sessions = 7;
    // 1999 ms after now_ms below. The witness seconds round down, so this shows as 1.
    vault.temoin_fin_ms = 1'800'000'001'999;

    SnapshotInputs &in = inputs;
    in.mesh = &mesh;
    in.inventory = {{"processus_sysinfo", 3}, {"pids_connus", 2}};
    in.reading.cpu_percent = 12.5f;
    in.reading.memory_used_mb = 4096.25;
    in.reading.memory_total_mb = 16384.0;
    in.reading.process_count = 2;
    in.reading.net_window_ms = 500;
    in.reading.uptime_seconds = 86400;
    in.reading.self_memory_mb = 42.75;
    in.reading.top_processes = {{4242, "crypt.exe", 30.1f, 120.0, true}, {4, "system", 0.1f, 0.5, false}};
    in.organs[0].pulses = 180;
    in.organs[1].pulses = 360;
    in.organs[1].metabolism = 0.25f;
    in.recent_events = &events;
    in.measured_hz = 59.9f;
    in.skipped_ticks = 3;
    in.run_start = kNow - milliseconds(90'500);
    in.now = kNow;
    in.now_ms = 1'800'000'000'000;
    in.vault = &vault;
    in.idle_ms = 1500;
    in.elevated = true;
    in.tally = {5, 40, 1};
    // 2001 ms after now_ms. Unlike the witness time this wait rounds up, so it shows as 3 seconds.
    in.verrou = {.protege = true, .refuse_until_ms = 1'800'000'002'001, .issues = 4, .derniere = "attente"};
    in.tracing_error = "le tracage exige les droits d'administrateur";
    in.traced_files = 9;
    in.traced_renames = 1;
    in.bursts = bursts;
    in.canaries = canaries;
    in.decoys = decoys;
    in.profile_folder = "C:\\Users\\ana";
    in.user_profile_resolved = true;
    in.isolation = {.armed = true, .enforce = false, .state = 1, .deadline = kNow + milliseconds(61'900)};
    in.recovery = {.points = 1, .reprises = 2};
    in.questions = questions;
    in.consents = consents;
    in.devices = devices;
    in.devices_unread = 3;
    in.distress = {.modifiers = 6, .vk = 0x51, .error = std::nullopt, .count = 1};
    in.clipboard = {.retrait = false, .gardien = "", .constats = 3};
    in.extensions = extensions;
    in.extensions_unread = unread;
    in.hypotheses = hypotheses;
    in.tables = {.rafales_processus = 2,
                 .rafales_fichiers = 45,
                 .rafales_dossiers = 3,
                 .unites_programme = 2,
                 .pids_connus = 2,
                 .suspects = 1,
                 .nouveaux_venus = 1};
    in.lsass_protected = false;
    in.guard.hardening = {.failures = {"handles stricts : Acces refuse."},
                          .dynamic_code = true,
                          .extension_points = true,
                          .image_load = true};
    in.guard.last_stop = canal::HeartbeatReading::Past;
    in.guard.last_stop_uptime = 3600;
    in.guard.console_departs = 1;
    in.guard.service = true;
    in.guard.journal = true;
    in.guard.journal_written = 17;
    in.guard.settings_unsaved = "Acces refuse.";
  }
};

// Parses into ordered_json because the plain json type sorts its keys and would hide the order of
// members. parse throws on malformed text, so each test using this helper also checks that the
// output is valid JSON.
ordered_json snapshot(const SnapshotInputs &in) { return ordered_json::parse(write_photographie(in)); }

// Compares byte for byte, so a change to the Fixture's values, to a member or to number formatting
// needs a matching change in the stored file.
TEST(Photographie, FixtureGivesTheGoldenText) {
  Fixture f;
  EXPECT_EQ(write_photographie(f.inputs), quorv::testing::testdata_bytes("photographie_golden.json"));
}

// The whole key list is compared, so a member added, dropped or moved at the top level or in
// "tables" fails here, even where the value is right.
TEST(Photographie, MembersInTheirOrder) {
  Fixture f;
  const ordered_json doc = snapshot(f.inputs);
  std::vector<std::string> keys;
  for (const auto &[key, value] : doc.items()) keys.push_back(key);
  const std::vector<std::string> expected = {"memoire",
                                             "mesh",
                                             "reading",
                                             "nodes",
                                             "links",
                                             "organs",
                                             "events",
                                             "measured_hz",
                                             "target_hz",
                                             "skipped_ticks",
                                             "uptime_seconds",
                                             "familiar_programs",
                                             "has_vault",
                                             "sessions",
                                             "user_present",
                                             "idle_ms",
                                             "presence",
                                             "elevated",
                                             "tally",
                                             "temoin_secondes",
                                             "verrou",
                                             "coffre",
                                             "tracing",
                                             "tracing_error",
                                             "traced_events",
                                             "traced_dropped",
                                             "traced_files",
                                             "traced_renames",
                                             "burst_tracked",
                                             "burst_top",
                                             "canaries",
                                             "decoys",
                                             "pieges_actifs",
                                             "pieges",
                                             "isolation",
                                             "recovery",
                                             "questions",
                                             "consents",
                                             "devices",
                                             "devices_unread",
                                             "distress",
                                             "clipboard",
                                             "user_profile_resolved",
                                             "extensions",
                                             "extensions_unread",
                                             "risky_extensions",
                                             "elevated_extensions",
                                             "kept_extensions",
                                             "hypotheses",
                                             "reflexion",
                                             "tables",
                                             "lsass_protected",
                                             "guard",
                                             "surface"};
  EXPECT_EQ(keys, expected);

  std::vector<std::string> tables;
  for (const auto &[key, value] : doc["tables"].items()) tables.push_back(key);
  EXPECT_EQ(tables, (std::vector<std::string>{"rafales_processus", "rafales_fichiers", "rafales_dossiers",
                                              "familiarite", "unites_programme", "drapeaux_modules", "pids_connus",
                                              "suspects", "nouveaux_venus", "tracage_en_attente", "ouvreurs_hosts",
                                              "unites_maillage", "liaisons_maillage", "habitudes"}));
  const std::string mesh = doc["mesh"].dump();
  // Positions in the dumped text stand for member order, which works because ordered_json dumps in
  // the order it parsed.
  EXPECT_LT(mesh.find("\"energy_recovered\""), mesh.find("\"regime\""));
  EXPECT_LT(mesh.find("\"regime\""), mesh.find("\"reserve_floor\""));
  EXPECT_EQ(std::prev(doc["mesh"].end()).key(), "pressure");
  EXPECT_EQ(std::prev(doc["reading"].end()).key(), "top_processes");
}

// A float is written with the fewest digits that read back as the same float: 59.9f gives 59.9,
// not the longer digits of its double value. Whole values keep their ".0", and NaN and infinity
// become null.
TEST(Photographie, NumbersInShortestForm) {
  Fixture f;
  const struct {
    float value;
    const char *text;
  } cases[] = {{0.1f, "0.1"},
               {120.0f, "120.0"},
               {0.0f, "0.0"},
               {59.9f, "59.9"},
               {1e-7f, "1e-7"},
               {std::numeric_limits<float>::quiet_NaN(), "null"},
               {-std::numeric_limits<float>::infinity(), "null"}};
  for (const auto &c : cases) {
    f.inputs.measured_hz = c.value;
    const std::string text = write_photographie(f.inputs);
    // Searches the raw text, since parsing would make 120 and 120.0 hard to tell apart. The
    // neighbouring keys bound the number on both sides, so "0.1" cannot match the start of a
    // longer value.
    EXPECT_NE(text.find(std::string(",\"measured_hz\":") + c.text + ",\"target_hz\":60,"), std::string::npos) << c.text;
  }
}

TEST(Photographie, EmptySubstrate) {
  Mesh mesh;
  SnapshotInputs in;
  // The mesh is the one input that has to be supplied, even when it is empty; the rest of this
  // test shows what defaults give.
  in.mesh = &mesh;
  const ordered_json doc = snapshot(in);
  EXPECT_EQ(doc["nodes"], ordered_json::array());
  EXPECT_EQ(doc["links"], ordered_json::array());
  EXPECT_EQ(doc["events"], ordered_json::array());
  EXPECT_EQ(doc["mesh"]["total_nodes"], 0);
  // With no nodes the mean is written as 0.0 rather than the null that a division of zero by zero
  // would produce.
  EXPECT_NE(write_photographie(in).find("\"mean_activation\":0.0,\"peak_activation\":0.0,"), std::string::npos);
  for (const auto &[key, value] : doc["tables"].items()) EXPECT_EQ(value, 0) << key;
  EXPECT_EQ(doc["organs"].size(), 3u);
  EXPECT_EQ(doc["organs"][0]["name"], "processus");
  EXPECT_EQ(doc["organs"][1]["name"], "charge");
  EXPECT_EQ(doc["organs"][2]["name"], "reseau");
  EXPECT_EQ(doc["has_vault"], false);
  EXPECT_EQ(doc["sessions"], 0);
  EXPECT_TRUE(doc["temoin_secondes"].is_null());
  // Without a vault the traps count as active: absence of a recorded withdrawal is not read as a
  // withdrawal.
  EXPECT_EQ(doc["pieges_actifs"], true);
  EXPECT_EQ(doc["burst_top"], "aucune activite fichier suivie");
  EXPECT_EQ(doc["presence"], "presence.unknown");
  EXPECT_EQ(doc["user_present"], false);
  EXPECT_TRUE(doc["idle_ms"].is_null());
  EXPECT_TRUE(doc["lsass_protected"].is_null());
  EXPECT_EQ(doc["guard"]["hardening"], "aucun durcissement n'a pu etre pose");
  EXPECT_EQ(doc["guard"]["hardening_count"], 0);
  EXPECT_EQ(doc["guard"]["last_stop"], "unknown");
  for (const auto &[key, value] : doc["reflexion"].items()) EXPECT_EQ(value, 0) << key;
}

TEST(Photographie, NodeAndLinkCaps) {
  Mesh mesh;
  // 200 slots; slot i has activation (i % 100) / 100, so the top 160 leave out
  // 40 of the weakest.
  for (std::uint32_t i = 0; i < 200; ++i)
    add_nodes(mesh, {node(NodeRole::memory, NodeState::active, NodeClass::observation, float(i % 100) / 100.0f)});
  // Activations 0.20 to 0.99 occur twice each, which fills the 160 places exactly; the slots whose
  // number modulo 100 is below 20 drop out, slot 0 among them.
  const std::vector<std::uint32_t> shown = sections::shown_nodes(mesh);
  ASSERT_EQ(shown.size(), 160u);
  EXPECT_EQ(shown[0], 99u);  // 0.99 twice: slot order between equals
  EXPECT_EQ(shown[1], 199u);
  // A link into a hidden node (slot 0, activation 0) first, then 500 between
  // shown nodes.
  add_links(mesh, {link(99, 0, LinkKind::causality, 0.5f)});
  for (std::uint32_t i = 0; i < 500; ++i) add_links(mesh, {link(99, 50 + i % 50, LinkKind::sequence, 0.5f)});
  SnapshotInputs in;
  in.mesh = &mesh;
  const ordered_json doc = snapshot(in);
  EXPECT_EQ(doc["nodes"].size(), 160u);
  EXPECT_EQ(doc["mesh"]["total_nodes"], 200);
  EXPECT_EQ(doc["mesh"]["active_nodes"], 200);
  // The totals count the complete mesh, hidden link included, while the lists below are capped.
  EXPECT_EQ(doc["mesh"]["total_links"], 501);
  ASSERT_EQ(doc["links"].size(), 320u);
  // The link to hidden slot 0 is dropped before the cap is applied. Had it used up a place, the
  // last of the 320 would be the one for i = 318, ending at 68 instead of 69.
  EXPECT_EQ(doc["links"][0]["to"], 50);
  EXPECT_EQ(doc["links"][319]["to"], 50 + 319 % 50);
}

TEST(Photographie, FortyNewestEventsNewestFirst) {
  Mesh mesh;
  std::deque<RecentEvent> events;
  for (std::uint64_t i = 1; i <= 130; ++i) {
    events.push_back({canal::InboxEvent{.owner = "substrat", .key = "event.x", .tick = i}, 0});
    // Trims from the front, so the queue keeps the newest events; the test needs the limit to be
    // at least 40.
    if (events.size() > kRecentEventsLimit) events.pop_front();
  }
  SnapshotInputs in;
  in.mesh = &mesh;
  in.recent_events = &events;
  const ordered_json doc = snapshot(in);
  ASSERT_EQ(doc["events"].size(), 40u);
  EXPECT_EQ(doc["events"][0]["tick"], 130);
  // Forty events counted down from 130 end at 130 - 39 = 91.
  EXPECT_EQ(doc["events"][39]["tick"], 91);
  EXPECT_EQ(doc["events"][0]["trace"], ordered_json::array());
}

TEST(Photographie, TwelveBusiestProcesses) {
  Mesh mesh;
  SnapshotInputs in;
  in.mesh = &mesh;
  // Equal loads for the thirty processes, so the twelve shown are simply the first twelve as
  // given, pids 0 to 11.
  for (std::uint32_t i = 0; i < 30; ++i) in.reading.top_processes.push_back({i, "p", 1.0f, 1.0, false});
  const ordered_json doc = snapshot(in);
  ASSERT_EQ(doc["reading"]["top_processes"].size(), 12u);
  EXPECT_EQ(doc["reading"]["top_processes"][11]["pid"], 11);
}

TEST(Photographie, ExtensionsStopAtTheirSectionsBytes) {
  // As many as the inventory keeps, each with the longest texts it keeps, all
  // of them characters that the snapshot writes six bytes for.
  BrowserExtension wordy;
  // The control character \x01 is written as a six-byte escape. With an id, a name, 32 permissions
  // and 32 hosts, one entry holds 66 texts of 128 characters, or 66 * 128 * 6 = 50688 bytes before
  // keys and punctuation.
  wordy.id = std::string(128, '\x01');
  wordy.name = std::string(128, '\x01');
  wordy.risk = organs::RiskLevel::high;
  wordy.permissions.assign(32, std::string(128, '\x01'));
  wordy.hosts.assign(32, std::string(128, '\x01'));
  const std::vector<BrowserExtension> extensions(256, wordy);
  Mesh mesh;
  SnapshotInputs in;
  in.mesh = &mesh;
  in.extensions = extensions;
  const std::string text = write_photographie(in);
  const ordered_json doc = ordered_json::parse(text);
  const std::size_t shown = doc["extensions"].size();
  EXPECT_GT(shown, 0u);
  EXPECT_LT(shown, 256u);
  // The section may run over its limit by the entry that crosses it, and 60'000 leaves room for
  // one such entry with its keys. Unbounded, the 256 entries would take about 13 million bytes.
  EXPECT_LE(doc["extensions"].dump().size(), kExtensionsSectionBytes + 60'000) << "one extension past the bound";
  EXPECT_EQ(doc["risky_extensions"], 256) << "the counts are of every extension kept";
  EXPECT_EQ(doc["kept_extensions"], 256) << "and say of how many";
}

TEST(Photographie, DevicesStopAtTheirSectionsBytes) {
  // More uses than the section holds, each named by the longest key name the
  // registry allows, of characters written six bytes each.
  const std::vector<organs::DeviceUseItem> devices(2048, {"device.webcam", std::string(255, '\x01')});
  Mesh mesh;
  SnapshotInputs in;
  in.mesh = &mesh;
  in.devices = devices;
  const ordered_json doc = ordered_json::parse(write_photographie(in));
  EXPECT_GT(doc["devices"].size(), 0u);
  // The margin of 2'000 covers one whole entry, its 1530-byte name and the rest.
  EXPECT_LE(doc["devices"].dump().size(), kDevicesSectionBytes + 2'000) << "one use past the bound";
}

// A question stays open for 300 s. What is left rounds up, so it reads 1 until the last moment;
// from 300 s on it is null, not 0 or negative. A question dated five seconds after now is held at
// 300 rather than 305.
TEST(Photographie, QuestionSecondsLeft) {
  Mesh mesh;
  SnapshotInputs in;
  in.mesh = &mesh;
  in.now = kNow;
  const struct {
    milliseconds age;
    std::optional<int> left;
  } cases[] = {{milliseconds(0), 300},
               {milliseconds(299'500), 1},
               {milliseconds(300'000), std::nullopt},
               {milliseconds(320'000), std::nullopt},
               {milliseconds(-5'000), 300}};
  for (const auto &c : cases) {
    const std::vector<HeldQuestion> questions{{1, "p.exe", "ask.distress", "", kNow - c.age, false}};
    in.questions = questions;
    const ordered_json left = snapshot(in)["questions"][0]["seconds_left"];
    if (c.left) {
      EXPECT_EQ(left, *c.left) << c.age.count();
    } else {
      EXPECT_TRUE(left.is_null()) << c.age.count();
    }
  }
}

// The user counts as present below 120'000 ms of idle time and as away from exactly that value; an
// unknown idle time is neither and has its own key.
TEST(Photographie, PresenceAndWitness) {
  Fixture f;
  const struct {
    std::optional<std::uint64_t> idle;
    bool present;
    const char *key;
  } presence[] = {{119'999, true, "presence.at_keyboard"},
                  {120'000, false, "presence.away"},
                  {std::nullopt, false, "presence.unknown"}};
  for (const auto &c : presence) {
    f.inputs.idle_ms = c.idle;
    const ordered_json doc = snapshot(f.inputs);
    EXPECT_EQ(doc["user_present"], c.present);
    EXPECT_EQ(doc["presence"], c.key);
  }
  // The Fixture's end lies 1999 ms ahead, rounded down to 1. An end equal to now, set next,
  // already counts as over and gives null.
  EXPECT_EQ(snapshot(f.inputs)["temoin_secondes"], 1);
  f.vault.temoin_fin_ms = f.inputs.now_ms;
  EXPECT_TRUE(snapshot(f.inputs)["temoin_secondes"].is_null());
  f.vault.pieges_retires = true;
  EXPECT_EQ(snapshot(f.inputs)["pieges_actifs"], false);
  // The vault object still says the traps are withdrawn, but inputs no longer reaches it: the trap
  // flag returns to its default of true, and the program count comes from familiar_in_memory.
  f.inputs.vault = nullptr;
  f.inputs.familiar_in_memory = 9;
  const ordered_json doc = snapshot(f.inputs);
  EXPECT_EQ(doc["familiar_programs"], 9);
  EXPECT_EQ(doc["pieges_actifs"], true);
}

// The cases sit on the edges between verdicts. 39 files is Quiet and 40 is Busy; 480 opens over 40
// files with 2 renames is Encrypting, while 481 opens and no renames is Busy, though 481 / 40 =
// 12.025 also prints as 12.0. With no files the 3 opens print as 3.0 per file, so the division
// uses at least 1.
TEST(Photographie, BurstLine) {
  const struct {
    BurstActivity burst;
    const char *line;
  } cases[] = {
      {{7, 39, 5, 10, 0},
       "PID 7 : 39 fichiers, 5 dossiers, 10 ouvertures (0.3/fichier), 0 "
       "renommages -> Quiet"},
      {{7, 40, 1, 40, 0},
       "PID 7 : 40 fichiers, 1 dossiers, 40 ouvertures (1.0/fichier), 0 "
       "renommages -> Busy"},
      {{7, 40, 2, 480, 2},
       "PID 7 : 40 fichiers, 2 dossiers, 480 ouvertures (12.0/fichier), 2 "
       "renommages -> Encrypting"},
      {{7, 40, 2, 481, 0},
       "PID 7 : 40 fichiers, 2 dossiers, 481 ouvertures (12.0/fichier), 0 "
       "renommages -> Busy"},
      {{7, 0, 0, 3, 0},
       "PID 7 : 0 fichiers, 0 dossiers, 3 ouvertures (3.0/fichier), 0 "
       "renommages -> Quiet"},
  };
  for (const auto &c : cases) {
    const BurstActivity bursts[] = {c.burst, {1, 0, 0, 0, 0}};  // the first of equals is named
    EXPECT_EQ(sections::burst_line(bursts), c.line);
  }
}

// The profile matches as a whole folder, not as a run of characters, so "anastasia" is not
// shortened by "ana". A trailing separator on the profile makes no difference, and forward slashes
// match backslashes; the separator after the variable becomes a backslash, while the rest of the
// path stays as written. Without a profile, or with a path shorter than it, the path is shown
// unchanged.
TEST(Photographie, TrapPathUnderTheProfile) {
  const std::optional<std::string> profile = "C:\\Users\\ana";
  const struct {
    std::optional<std::string> profile;
    const char *path;
    const char *shown;
  } cases[] = {
      {profile, "C:\\Users\\ana\\Documents\\a.docx", "%USERPROFILE%\\Documents\\a.docx"},
      {"C:\\Users\\ana\\", "C:\\Users\\ana\\a.txt", "%USERPROFILE%\\a.txt"},
      {profile, "C:/Users/ana/x/y.txt", "%USERPROFILE%\\x/y.txt"},
      {profile, "C:\\Users\\anastasia\\a.txt", "C:\\Users\\anastasia\\a.txt"},
      {profile, "D:\\partage\\wallet.dat", "D:\\partage\\wallet.dat"},
      {profile, "C:\\Users", "C:\\Users"},
      {std::nullopt, "C:\\Users\\ana\\a.txt", "C:\\Users\\ana\\a.txt"},
  };
  for (const auto &c : cases) EXPECT_EQ(display_piege_path(c.profile, c.path), c.shown) << c.path;
}

TEST(Photographie, ProtectionEdges) {
  Fixture f;
  const struct {
    std::optional<std::uint64_t> until_offset_ms;
    int wait;
  } waits[] = {{1, 1}, {2000, 2}, {2001, 3}, {0, 0}, {std::nullopt, 0}};
  for (const auto &c : waits) {
    f.inputs.verrou.refuse_until_ms =
        c.until_offset_ms ? std::optional(f.inputs.now_ms + *c.until_offset_ms) : std::nullopt;
    EXPECT_EQ(snapshot(f.inputs)["verrou"]["attente_s"], c.wait);
  }
  for (const auto &[points, posture] : {std::pair{0, "recovery.none"}, {1, "recovery.thin"}, {5, "recovery.ready"}}) {
    f.inputs.recovery.points = points;
    EXPECT_EQ(snapshot(f.inputs)["recovery"]["posture"], posture);
  }

  // A deadline already passed is held at 0, whereas no deadline gives null, so a reader can tell
  // the two apart.
  f.inputs.isolation.deadline = kNow - std::chrono::seconds(1);
  EXPECT_EQ(snapshot(f.inputs)["isolation"]["seconds_left"], 0);
  f.inputs.isolation.deadline.reset();
  EXPECT_TRUE(snapshot(f.inputs)["isolation"]["seconds_left"].is_null());
  f.inputs.isolation.enforce = true;
  EXPECT_EQ(snapshot(f.inputs)["isolation"]["simulating"], false);

  // Assigning the whole struct also clears the failure text set by the Fixture, which is why
  // hardening_refused is empty below.
  f.inputs.guard.hardening = {.dynamic_code = true,
                              .extension_points = true,
                              .image_load = true,
                              .strict_handles = true,
                              .process_rights = true,
                              .console_mode = true};
  const ordered_json guard = snapshot(f.inputs)["guard"];
  EXPECT_EQ(guard["hardening"],
            "code dynamique interdit, points d'extension desactives, chargement "
            "d'images restreint, handles stricts, "
            "processus verrouille, processus arretable (hors service, volontaire)");
  // Six flags are set and six phrases are listed, but the count is 5: the console mode, whose
  // phrase says the process can be stopped, is described without being counted as hardening.
  EXPECT_EQ(guard["hardening_count"], 5);
  EXPECT_EQ(guard["hardening_refused"], ordered_json::array());

  // An error makes the gesture unavailable, but its key combination and count are still written
  // from the Fixture's modifiers, vk and count.
  f.inputs.distress.error = "la console ne tient pas le geste";
  const ordered_json distress = snapshot(f.inputs)["distress"];
  EXPECT_EQ(distress["available"], false);
  EXPECT_EQ(distress["combo"], "Ctrl + Shift + Q");
  EXPECT_EQ(distress["suspects"], 1);
}

// A doubt is active from 0.05 upward, so 0.049 adds to the total alone. Refutation and
// contradiction links both count as refutations, giving 3; the causality link does not. Of those
// three just the one from slot 3 starts at a node with activation above zero: slot 2 has 0.0 and
// slot 9 does not exist, so it must be skipped without reading past the arrays.
TEST(Photographie, Reflexion) {
  Mesh mesh;
  add_nodes(mesh, {node(NodeRole::reflect, NodeState::loaded, NodeClass::doubt, 0.05f),
                   node(NodeRole::reflect, NodeState::loaded, NodeClass::doubt, 0.049f),
                   node(NodeRole::compute, NodeState::loaded, NodeClass::hypothesis, 0.0f),
                   node(NodeRole::memory, NodeState::loaded, NodeClass::user_request, 1.0f)});
  add_links(mesh, {link(2, 0, LinkKind::contradiction, 1.0f), link(3, 2, LinkKind::refutation, 0.5f),
                   link(9, 2, LinkKind::contradiction, 1.0f), link(3, 2, LinkKind::causality, 1.0f)});
  SnapshotInputs in;
  in.mesh = &mesh;
  const ordered_json r = snapshot(in)["reflexion"];
  EXPECT_EQ(r["doutes"], 2);
  EXPECT_EQ(r["doutes_actifs"], 1);
  EXPECT_EQ(r["refutations"], 3);
  EXPECT_EQ(r["refutations_actives"], 1);
  EXPECT_EQ(r["directives"], 1);
  EXPECT_FLOAT_EQ(r["retrait"].get<float>(), 0.35f);
}

// The slot is empty until the first publication, then hands back the very text that
// write_photographie gives. The two renderings can be compared because now is a fixed input, not
// read from a clock.
TEST(Photographie, PublishedIntoTheSlot) {
  Fixture f;
  canal::SharedState shared;
  EXPECT_FALSE(shared.copy_photographie());
  publish_photographie(shared, f.inputs);
  EXPECT_EQ(shared.copy_photographie(), write_photographie(f.inputs));
}

}  // namespace
}  // namespace quorv::substrate
