// The state snapshot at full caps (160 nodes shown of 200, 320 links, 40
// events with traces, every list filled): built and written by the streaming
// writer, next to the same document through nlohmann's ordered_json.
#include <benchmark/benchmark.h>

#include <deque>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "snapshot/photographie.hpp"

namespace {

using namespace quorv::substrate;

// The inputs hold the addresses of the mesh, events and vault in this same object. A copy would
// still point into the original, so each benchmark builds its own and keeps it in place.
struct FullState {
  Mesh mesh;
  std::deque<RecentEvent> events;
  std::vector<BurstActivity> bursts;
  std::vector<std::filesystem::path> canaries;
  std::vector<PlantedDecoy> decoys;
  std::vector<HeldQuestion> questions;
  std::vector<ConsentItem> consents;
  std::vector<quorv::organs::DeviceUseItem> devices;
  std::vector<BrowserExtension> extensions;
  std::vector<FullHypothesisReading> hypotheses;
  quorv::state::Baseline vault;
  SnapshotInputs inputs;

  FullState() {
    for (std::uint32_t i = 0; i < 200; ++i) {
      // The slot has to exist before the per-node arrays are written at index i.
      append_node_slot(mesh);
      mesh.nodes[i].label = "programme-" + std::to_string(i) + ".exe";
      // Spreads activation over 0.00 to 1.00 without a random source: node 1 gets 0.37, node 3
      // gets 111 % 101 = 10, so 0.10. As 101 is prime, the first 101 nodes all differ.
      mesh.activation[i] = static_cast<float>((i * 37) % 101) / 100.0f;
      // Role and state use the same remainder, so they move in step: node 8 has value 2 for both.
      mesh.role[i] = static_cast<NodeRole>(i % 6);
      mesh.state[i] = static_cast<NodeState>(i % 6);
      mesh.node_class[i] = static_cast<NodeClass>(i % 4);
      // Every third node carries the flag, 67 of the 200.
      mesh.nodes[i].flags = static_cast<std::uint16_t>(i % 3 == 0 ? 0x20 : 0);
    }
    for (std::uint32_t i = 0; i < 900; ++i) {
      MeshLink l;
      // Since 7 and 13 share no factor with 200, every node is both a source and a target. No link
      // joins a node to itself, because the two ends always differ in parity. The pairs repeat
      // after 200 links but with another kind: link 0 has kind 0, link 200 has kind 4.
      l.from = (i * 7) % 200;
      l.to = (i * 13 + 1) % 200;
      l.kind = static_cast<LinkKind>(i % 7);
      mesh.links.push_back(l);
      // Weights sit in an array parallel to the links, so exactly one is pushed per link to keep
      // the indexes matched.
      mesh.link_weight.push_back(static_cast<float>(i % 97) / 97.0f);
    }
    // Three times as many events as the snapshot shows, so the cut to 40 is exercised too.
    for (std::uint64_t i = 0; i < 120; ++i) {
      quorv::canal::InboxEvent e{.message = "rafale d'ecriture de crypt.exe : 240 fichiers",
                                 .detail = "C:\\Users\\anne\\Documents\\rapport-" + std::to_string(i) + ".docx",
                                 .owner = "processus",
                                 .key = "event.file_burst",
                                 .tick = 1000 + i,
                                 .weight = 0.8f,
                                 .verdict = 2};
      for (std::uint32_t s = 0; s < 4; ++s)
        e.trace.push_back({.value = "240 fichiers en 3 s",
                           .node = s,
                           .organ = "fichiers",
                           .key = "trace.burst",
                           .tick = 1000 + i,
                           .inferred = s % 2 == 1,
                           .relation = static_cast<std::uint8_t>(s)});
      // The event is moved away here, so its four trace entries must already be in place.
      events.push_back({std::move(e), 1});
    }
    for (std::uint32_t i = 0; i < 30; ++i) bursts.push_back({1000 + i, 40 + i, 3, 400 + i, i});
    for (int i = 0; i < 12; ++i)
      canaries.push_back("C:\\Users\\anne\\Documents\\Budget " + std::to_string(i) + ".xlsx");
    for (std::uint8_t i = 0; i < 8; ++i)
      decoys.push_back({"C:\\Users\\anne\\AppData\\wallet" + std::to_string(i), static_cast<std::uint8_t>(i % 4)});
    for (std::uint32_t i = 0; i < 5; ++i)
      questions.push_back({i, "crypt.exe", "ask.encryption_burst", "240", {}, true});
    for (int i = 0; i < 10; ++i)
      consents.push_back({"s:editeur|outil" + std::to_string(i) + ".exe", "outil.exe", "signed", "Editeur"});
    for (std::uint8_t i = 0; i < 3; ++i)
      devices.push_back({quorv::organs::device_use_key(static_cast<quorv::organs::DeviceUseKind>(i)), "visio.exe"});
    for (int i = 0; i < 10; ++i) {
      BrowserExtension e;
      e.id = "abcdefghijklmnopabcdefghijklmnop";
      e.name = "Extension " + std::to_string(i);
      e.version = "1.2.3";
      e.permissions = {"tabs", "cookies", "storage", "webRequest"};
      e.hosts = {"<all_urls>"};
      e.risk = static_cast<quorv::organs::RiskLevel>(i % 3);
      e.flags = {"ext.flag.all_urls", "ext.flag.cookies"};
      extensions.push_back(e);
    }
    // Takes its length from HYPOTHESES, so a key added there enters the snapshot without a change
    // here.
    for (const std::string_view key : HYPOTHESES) hypotheses.push_back({key, "event.doubt_single_source", 2, 0.4f});

    SnapshotInputs &in = inputs;
    in.mesh = &mesh;
    for (int i = 0; i < 26; ++i) in.inventory.push_back({"processus_sysinfo", 100 + i});
    for (std::uint32_t i = 0; i < 12; ++i) in.reading.top_processes.push_back({i, "svchost.exe", 3.5f, 120.25, false});
    in.reading.self_cpu_percent = 0.4f;
    in.recent_events = &events;
    in.vault = &vault;
    in.idle_ms = 1200;
    in.tracing_error = "le tracage exige les droits d'administrateur";
    // The lists are handed over only once they are complete; nothing is added to them afterwards.
    in.bursts = bursts;
    in.canaries = canaries;
    in.decoys = decoys;
    in.profile_folder = "C:\\Users\\anne";
    in.questions = questions;
    in.consents = consents;
    in.devices = devices;
    in.extensions = extensions;
    in.hypotheses = hypotheses;
    in.guard.hardening.failures = {"handles stricts : Acces refuse."};
  }
};

void BM_SnapshotStreamingWriter(benchmark::State &state) {
  const FullState full;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A new string each time, so its allocation is part of the cost, as it is for dump() in the
    // other route.
    std::string text = write_photographie(full.inputs);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  // Every iteration writes the same inputs, so the size of the last text stands for all of them.
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SnapshotStreamingWriter)->Unit(benchmark::kMicrosecond);

// The DOM route: every member and item becomes a tree node (a copy of the
// same document allocates as building it member by member does), then dump.
// Computing the values is left out, which favours this route.
void BM_SnapshotOrderedJson(benchmark::State &state) {
  const FullState full;
  // Parsed once, outside the timing, from the streaming writer's own output. The ordered variant
  // keeps members in the order they were read, so both routes emit the same sequence.
  const nlohmann::ordered_json document = nlohmann::ordered_json::parse(write_photographie(full.inputs));
  for (auto _ : state) {
    nlohmann::ordered_json tree = document;
    std::string text = tree.dump();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_SnapshotOrderedJson)->Unit(benchmark::kMicrosecond);

}  // namespace
