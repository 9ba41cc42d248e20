// The ransom road through the whole loop after ten minutes and after an hour
// of what a user's programs can write where the guard reads: new names in the
// consent store, the Run values, the task folder and the browsers'
// extensions. Whatever they wrote, an encryptor is still journalled, asked
// about and held as it is with nothing written, and the mesh keeps its energy.
#include <chrono>
#include <cstdio>
#include <string>
#include <tuple>

#include "organs/run_keys.hpp"
#include "perception/fake_watchers.hpp"
#include "perception/listed_nodes.hpp"
#include "substrate/ransom_road.hpp"

namespace quorv::substrate {
namespace {

using testing::RoadLoop;

constexpr std::uint32_t kPid = 4242;
constexpr int kRunningPrograms = 20;
constexpr int kTicksPerMinute = 60 * 1000 / 16;  // the fixture's clock moves 16 ms a tick

enum class Flood { none, consent_not_running, consent_running, run_values, tasks, extensions };
enum class Presence { away, present, flipping };

const char* flood_name(Flood flood) {
  switch (flood) {
    case Flood::none: return "Nothing";
    case Flood::consent_not_running: return "ConsentNamesOfNothingRunning";
    case Flood::consent_running: return "ConsentNamesOfRunningPrograms";
    case Flood::run_values: return "RunValues";
    case Flood::tasks: return "Tasks";
    case Flood::extensions: return "Extensions";
  }
  return "";
}

const char* presence_name(Presence presence) {
  switch (presence) {
    case Presence::away: return "Away";
    case Presence::present: return "Present";
    case Presence::flipping: return "Flipping";
  }
  return "";
}

std::string running_variant(int program, int variant) {
  return case_variant("run" + std::to_string(program) + ".exe", variant);
}

// What the road ended in and what the mesh held then.
struct Outcome {
  bool journalled = false;  // event.encryption_burst for the encryptor
  bool asked = false;
  bool held = false;
  float energy = 0.0f;          // available, as a share of the capacity
  std::size_t nodes = 0;        // live nodes
  std::size_t sweep_nodes = 0;  // live nodes the sweep laid
};

struct FloodLoop : RoadLoop {
  explicit FloodLoop(const std::string& name) : RoadLoop(name) {
    s.state.round.watchers = watchers;
    s.state.vault.emplace();
    s.state.vault->baseline.sessions = 2;  // new extensions are findings
    for (int program = 0; program < kRunningPrograms; ++program)
      system->rows.push_back(row(100 + static_cast<std::uint32_t>(program), running_variant(program, 0)));
  }

  void set_presence(bool away) { system->local.idle_ms = away ? 10 * 60 * 1000 : 1000; }

  // Every list refilled with names never seen before; called more often than
  // any list is read, so that every reading finds a new list.
  void flood(Flood kind) {
    const std::string tag = "f" + std::to_string(++refills) + "-";
    switch (kind) {
      case Flood::none: break;
      case Flood::consent_not_running:
        watchers->uses.clear();
        for (std::size_t i = 0; i < 300; ++i)
          watchers->uses.push_back({tag + std::to_string(i) + ".exe", static_cast<organs::DeviceUseKind>(i % 3)});
        break;
      case Flood::consent_running:
        watchers->uses.clear();
        for (int program = 0; program < kRunningPrograms; ++program)
          for (int kind = 0; kind < 3; ++kind)
            watchers->uses.push_back({running_variant(program, refills), static_cast<organs::DeviceUseKind>(kind)});
        break;
      case Flood::run_values:
        watchers->run_values.clear();
        for (std::size_t i = 0; i < organs::kMostRunValues; ++i)
          watchers->run_values.push_back(tag + std::to_string(i));
        break;
      case Flood::tasks:
        watchers->tasks.clear();
        for (std::size_t i = 0; i < 1000; ++i) watchers->tasks.push_back("\\" + tag + std::to_string(i));
        break;
      case Flood::extensions:
        system->extensions.clear();
        for (int i = 0; i < 256; ++i) {
          organs::BrowserExtension e;
          e.id = tag + std::to_string(i);
          e.name = e.id;
          e.browser = static_cast<organs::Browser>(i % 2);
          e.risk = organs::RiskLevel::high;
          system->extensions.push_back(e);
        }
        break;
    }
  }

  Outcome outcome(std::uint64_t sweep_start) const {
    Outcome o;
    o.journalled = !journalled("event.encryption_burst").empty();
    o.asked = asked;
    o.held = platform.running.contains(kPid) && platform.running.at(kPid).suspended;
    o.energy = s.mesh.energy_available / s.mesh.energy_capacity;
    for (std::size_t i = 0; i < s.mesh.nodes.size(); ++i) {
      if (s.mesh.role[i] == NodeRole::free) continue;
      ++o.nodes;
      const MeshNode& node = s.mesh.nodes[i];
      if (node.created >= sweep_start &&
          (node.label.find("crypt.exe") != std::string::npos || node.label.starts_with("substitution")))
        ++o.sweep_nodes;
    }
    return o;
  }

  std::shared_ptr<FakeWatchers> watchers = std::make_shared<FakeWatchers>();
  int refills = 0;
  bool asked = false;
};

// `minutes` of the flood under `presence`, then, the user away, an unsigned
// program renames 120 documents.
Outcome run(Flood kind, Presence presence, int minutes, const std::string& folder) {
  FloodLoop loop(folder);
  loop.set_presence(presence != Presence::present);
  for (int minute = 0; minute < minutes; ++minute) {
    if (presence == Presence::flipping) loop.set_presence(minute % 2 == 0);
    for (int tick = 0; tick < kTicksPerMinute; tick += 20) {
      loop.flood(kind);
      loop.ticks(20);
    }
  }
  loop.set_presence(true);
  loop.run_program(kPid, "crypt.exe");
  loop.platform.running[kPid].alive = true;
  loop.ticks(40);
  const std::uint64_t sweep_start = loop.s.mesh.tick;
  loop.encrypt(kPid, 120);
  for (int tick = 0; tick < 600; ++tick) {
    loop.ticks(1);
    for (const Question& q : loop.s.state.round.round_questions)
      if (q.name == "crypt.exe" && q.reason == "ask.encryption_burst") loop.asked = true;
  }
  return loop.outcome(sweep_start);
}

class FloodRoad : public ::testing::TestWithParam<std::tuple<Flood, Presence, int>> {};

TEST_P(FloodRoad, AnEncryptorIsStillJournalledAskedAboutAndHeldAndTheMeshKeepsItsEnergy) {
  const auto [kind, presence, minutes] = GetParam();
  const std::string name = std::string(flood_name(kind)) + presence_name(presence) + std::to_string(minutes);
  const auto started = std::chrono::steady_clock::now();
  const Outcome control = run(Flood::none, presence, minutes, "inonde-temoin-" + name);
  const Outcome flooded = run(kind, presence, minutes, "inonde-" + name);
  std::fprintf(stderr,
               "%s: control energy %.3f nodes %zu sweep %zu; flooded energy %.3f nodes %zu sweep %zu; "
               "journalled/asked/held %d/%d/%d; %.1f s\n",
               name.c_str(), control.energy, control.nodes, control.sweep_nodes, flooded.energy, flooded.nodes,
               flooded.sweep_nodes, flooded.journalled, flooded.asked, flooded.held,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  EXPECT_TRUE(control.journalled && control.asked && control.held) << "the road itself";
  EXPECT_EQ(flooded.journalled, control.journalled);
  EXPECT_EQ(flooded.asked, control.asked);
  EXPECT_EQ(flooded.held, control.held);
  EXPECT_EQ(flooded.sweep_nodes, control.sweep_nodes);
  // What the flood's names may hold: a share of nodes for each list.
  EXPECT_LE(flooded.nodes, control.nodes + 4 * kListedNodesEach);
  EXPECT_GE(flooded.energy, 0.95f * control.energy);
}

INSTANTIATE_TEST_SUITE_P(Floods, FloodRoad,
                         ::testing::Combine(::testing::Values(Flood::consent_not_running, Flood::consent_running,
                                                              Flood::run_values, Flood::tasks, Flood::extensions),
                                            ::testing::Values(Presence::away, Presence::present, Presence::flipping),
                                            ::testing::Values(10, 60)),
                         [](const auto& info) {
                           return std::string(flood_name(std::get<0>(info.param))) +
                                  presence_name(std::get<1>(info.param)) + std::to_string(std::get<2>(info.param)) +
                                  "Minutes";
                         });

}  // namespace
}  // namespace quorv::substrate
