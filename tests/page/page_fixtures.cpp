// Writes the state snapshots that the page tests serve through their fake
// console, with the guard's own snapshot writer: when the snapshot's format
// changes, the page is tested against the new one.
//   quorv_page_fixtures <folder>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "snapshot/photographie.hpp"

namespace {

using namespace quorv::substrate;
using std::chrono::seconds;

const Instant kNow = Instant{} + std::chrono::hours(10);
constexpr std::uint64_t kNowMs = 1'800'000'000'000;

// A guard that has watched for an hour and found nothing worth asking about.
struct CalmGuard {
  Mesh mesh;
  quorv::state::Baseline vault;
  std::vector<std::filesystem::path> canaries{"C:\\Users\\ana\\Documents\\Budget 2026.xlsx"};
  std::vector<PlantedDecoy> decoys{{"C:\\Users\\ana\\.ssh\\id_ed25519", 3}};
  std::vector<HeldQuestion> questions;
  std::vector<BrowserExtension> extensions;
  std::vector<FullHypothesisReading> hypotheses{{"hyp.exfiltration", "", 2, 0.35f, 0.0f, 0.0f, false},
                                                {"hyp.rancon", "", 1, 0.12f, 0.0f, 0.0f, false}};
  SnapshotInputs in;

  CalmGuard() {
    mesh.tick = 216'000;
    mesh.energy_available = 96.5f;
    mesh.regime = MeshRegime::nominal;
    const NodeRole roles[] = {NodeRole::free, NodeRole::memory, NodeRole::compute, NodeRole::reflect,
                              NodeRole::link, NodeRole::gate,   NodeRole::memory};
    for (NodeRole role : roles) {
      const std::uint32_t i = append_node_slot(mesh);
      mesh.role[i] = role;
      mesh.state[i] = role == NodeRole::free ? NodeState::empty : NodeState::active;
      mesh.activation[i] = 0.4f;
    }
    vault.programs = {{"a", 3}, {"b", 1}};
    vault.sessions = 4;

    BrowserExtension e;
    e.browser = quorv::organs::Browser::chrome;
    e.id = "aapbdbdomjkkjkaonfhkkikfgjllcleb";
    e.name = "Translate";
    e.version = "2.0.16";
    e.enabled = true;
    e.origin = quorv::organs::ExtensionOrigin::store;
    e.risk = quorv::organs::RiskLevel::notice;
    e.flags = {"ext.flag.all_urls"};
    extensions.push_back(e);

    in.mesh = &mesh;
    in.reading.cpu_percent = 12.5f;
    in.reading.memory_used_mb = 6144.0;
    in.reading.memory_total_mb = 16384.0;
    in.reading.process_count = 143;
    in.reading.net_in_bytes = 52'000;
    in.reading.net_out_bytes = 9'000;
    in.reading.net_window_ms = 500;
    in.reading.self_cpu_service = 0.4f;
    in.reading.self_memory_service_mb = 24.5;
    in.reading.top_processes = {{1200, "chrome.exe", 8.5f, 512.0, false},
                                {4, "system", 1.0f, 0.5, false},
                                {5120, "outil.exe", 0.6f, 40.0, true}};
    in.organs[0].pulses = 7200;
    in.organs[1].pulses = 14400;
    in.organs[2].pulses = 7200;
    in.measured_hz = 59.9f;
    in.run_start = kNow - seconds(3725);
    in.now = kNow;
    in.now_ms = kNowMs;
    in.vault = &vault;
    in.idle_ms = 1500;
    in.elevated = true;
    in.tally = {5, 40, 1};
    in.tracing = true;
    in.traced_events = 1830;
    in.canaries = canaries;
    in.decoys = decoys;
    in.isolation = {.armed = true, .enforce = true, .state = 0, .deadline = std::nullopt};
    in.recovery = {.points = 3, .reprises = 0};
    in.questions = questions;
    in.extensions = extensions;
    in.hypotheses = hypotheses;
    in.lsass_protected = true;
    in.guard.hardening = {.dynamic_code = true, .extension_points = true, .image_load = true};
    in.guard.last_stop = quorv::canal::HeartbeatReading::Absent;
    in.guard.service = true;
    in.guard.journal = true;
    in.guard.journal_written = 420;
  }

  // Points the inputs at the lists again after a change.
  std::string text() {
    in.questions = questions;
    in.extensions = extensions;
    return write_photographie(in);
  }
};

bool write_file(const std::filesystem::path &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::cerr << "usage: quorv_page_fixtures <folder>\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  bool ok = true;

  CalmGuard calm;
  ok &= write_file(folder / "calme.json", calm.text());

  // A program held for a burst of file writes; the exceptions lock is set, so
  // remembering the answer asks for its password.
  CalmGuard held;
  held.questions.push_back({4242, "crypt.exe", "ask.encryption_burst", "12", kNow - seconds(40), true});
  held.in.verrou = {.protege = true, .issues = 3, .derniere = "ok"};
  ok &= write_file(folder / "question.json", held.text());

  // The lock's answer to a wrong password: refused, and further attempts wait.
  held.in.verrou = {.protege = true, .refuse_until_ms = kNowMs + 30'000, .issues = 4, .derniere = "refuse"};
  ok &= write_file(folder / "question_refusee.json", held.text());

  // Names that carry markup, as a hostile program or extension could choose them.
  CalmGuard hostile;
  const std::string markup = "<img src=x onerror=\"document.title='pwned'\">";
  hostile.questions.push_back({666, markup, "ask.canary_touched", markup, kNow - seconds(5), false});
  hostile.extensions[0].name = markup;
  hostile.in.reading.top_processes[0].name = markup;
  ok &= write_file(folder / "balises.json", hostile.text());

  // A name of 200 characters without a space in every field a user's program
  // can choose: its name, its path, the devices it uses, its consents, its
  // extension and the events told of it.
  CalmGuard named;
  const std::string name = std::string(196, 'n').replace(0, 12, "NomTresLong_") + ".exe";
  const std::string path = "C:\\Users\\ana\\" + name;
  named.in.reading.top_processes[0].name = name;
  named.extensions[0].name = name;
  named.extensions[0].hosts = {name};
  const std::vector<ConsentItem> consents{{name, name, "unsigned", path}};
  named.in.consents = consents;
  const std::vector<quorv::organs::DeviceUseItem> devices{{"device.webcam", name}, {"device.microphone", name}};
  named.in.devices = devices;
  named.canaries = {path};
  named.decoys = {{path, 0}};
  named.in.canaries = named.canaries;
  named.in.decoys = named.decoys;
  std::deque<RecentEvent> events(1);
  events[0].event.message = name;
  events[0].event.detail = path;
  events[0].event.key = "event.canary_folder_removed";
  events[0].event.owner = "fichiers";
  events[0].event.tick = 215'990;
  events[0].event.trace = {{.value = name, .key = "trace.burst_substitution", .tick = 215'980},
                           {.value = path, .key = "trace.burst_renames_kept", .tick = 215'985}};
  named.in.recent_events = &events;
  ok &= write_file(folder / "noms_longs.json", named.text());

  if (!ok) std::cerr << "quorv_page_fixtures: cannot write into " << folder << "\n";
  return ok ? 0 : 1;
}
