// The ransom road through the whole loop while short-lived unsigned programs
// start by the dozen every reading, each doing one act that makes the guard
// lay a mesh node: a connection, a module load in the drop zone, a clipboard
// write or a sweep of documents that encrypts nothing; half end before a
// reading lists them. Halfway through, an encryptor starts and renames 40
// documents a reading. However many programs act, it is asked about and held
// by its second pass, as with the same flood without the act, and the flood's
// own findings are still journalled.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "substrate/ransom_road.hpp"

namespace quorv::substrate {
namespace {

constexpr std::uint32_t kEncryptor = 4242;
constexpr std::uint32_t kFirstProgram = 10000;
constexpr int kFloodReadings = 20;  // readings of the flood before the encryptor starts
constexpr int kRoadReadings = 12;   // readings of the flood with the encryptor
constexpr int kDocumentsEachReading = 40;

enum class Act { none, one_network, many_networks, start, module_load, clipboard, sweep };
enum class Presence { away, present };

const char* act_name(Act act) {
  switch (act) {
    case Act::none: return "Nothing";
    case Act::one_network: return "ConnectOneNetwork";
    case Act::many_networks: return "ConnectManyNetworks";
    case Act::start: return "Start";
    case Act::module_load: return "LoadModule";
    case Act::clipboard: return "WriteClipboard";
    case Act::sweep: return "SweepDocuments";
  }
  return "";
}

// What the encryptor's road came to, by pass: the reading at which each
// thing came, counted from its first 40 documents (0); none when it never came.
struct Outcome {
  std::optional<int> asked;
  std::optional<int> held;
  float lowest_energy = 1.0f;  // available, as a share of the capacity
  std::size_t flow_unknown = 0;
  std::size_t exfiltration = 0;  // hyp.exfiltration's resonance
  std::size_t first_seen = 0;    // event.unfamiliar_process
  std::size_t hooks = 0;
  std::size_t clips = 0;
  std::size_t sweeps = 0;  // event.burst_spread_only for the flood's programs
  bool network_cut = false;
};

struct ActFlood : testing::RoadLoop {
  ActFlood(const std::string& name, Presence presence) : RoadLoop(name) {
    system->rows.push_back(row(4, "System", std::nullopt));
    set_away(presence == Presence::away);
  }

  void set_away(bool away) { system->local.idle_ms = away ? 10 * 60 * 1000 : 1000; }


  // The trace delivers the flood as fast as its channel takes it.
  void send(const organs::TraceEvent& record) { send_when_taken(record, [this] { tick_once(); }); }

  // The programs of one reading: each starts and does its act; half end before
  // the reading lists them, the others end at the next one.
  void flood(int programs, Act act) {
    std::erase_if(system->rows, [](const organs::ProcessTableEntry& r) { return r.pid >= kFirstProgram; });
    for (int i = 0; i < programs; ++i) {
      const std::uint32_t pid = next_pid;
      next_pid += 4;  // pids never given again
      const std::uint32_t n = (pid - kFirstProgram) / 4;
      const std::string name = "p" + std::to_string(n) + ".exe";
      send(organs::ProcessStart{name, pid, 4});
      if (n % 2 == 0) system->rows.push_back(row(pid, name));
      switch (act) {
        case Act::none:
        case Act::start: break;
        case Act::one_network: send(organs::Connection{pid, 443, {198, 51, 100}}); break;
        case Act::many_networks:
          send(organs::Connection{pid, 443, {198, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)}});
          break;
        case Act::module_load:
          // Six programs load each module from the drop zone, three of them listed: a hook.
          send(organs::ModuleLoad{"m.dll", "c:\\users\\u\\appdata\\local\\temp\\m" + std::to_string(n / 6) + ".dll",
                                  "depot", pid});
          break;
        case Act::clipboard: shared.deposit_clip({{0, 1}, pid, 3}); break;
        case Act::sweep:  // 40 pictures read once each: no sign of encryption
          for (int f = 0; f < 40; ++f)
            send(organs::FileEvent{"c:\\users\\u\\pictures\\p" + std::to_string(f % 2) + "\\" + name + "-" +
                                       std::to_string(f) + ".jpg",
                                   pid, false});
          break;
      }
    }
  }

  // One tick, noting what the encryptor's road came to and what was journalled.
  void tick_once() {
    ticks(1);
    for (const Question& q : s.state.round.round_questions)
      if (q.name == "crypt.exe" && q.reason == "ask.encryption_burst" && !outcome.asked) outcome.asked = pass;
    if (pass >= 0 && !outcome.held && platform.running[kEncryptor].suspended) outcome.held = pass;
    for (const RecentEvent& e : s.journal.recent_events) {
      const std::string_view key = e.event.key;
      if (key == "event.flow_unknown") ++outcome.flow_unknown;
      if (key == "hyp.exfiltration") ++outcome.exfiltration;
      if (key == "event.unfamiliar_process") ++outcome.first_seen;
      if (key == "event.hook_injection") ++outcome.hooks;
      if (key == "event.clip_background") ++outcome.clips;
      if (key == "event.burst_spread_only" && e.event.detail != "crypt.exe") ++outcome.sweeps;
    }
    s.journal.recent_events.clear();
    if (s.state.isolation.status != IsolationStatus::Open) outcome.network_cut = true;
    outcome.lowest_energy = std::min(outcome.lowest_energy, s.mesh.energy_available / s.mesh.energy_capacity);
  }

  void reading_passes() { until_next_reading([this] { tick_once(); }); }

  // The flood under the presence asked, then the encryptor, the user away,
  // within the flood: its 40 documents of each pass are sent after the flood's
  // records of that pass.
  Outcome run(int programs, Act act) {
    reading_passes();
    for (int r = 0; r < kFloodReadings; ++r) {
      flood(programs, act);
      reading_passes();
    }
    set_away(true);
    run_program(kEncryptor, "crypt.exe");
    platform.running[kEncryptor].alive = true;
    send(organs::ProcessStart{"crypt.exe", kEncryptor, 4});
    flood(programs, act);
    reading_passes();
    for (pass = 0; pass < kRoadReadings; ++pass) {
      flood(programs, act);
      encrypt(kEncryptor, kDocumentsEachReading, "b" + std::to_string(pass) + "-");
      reading_passes();
    }
    return outcome;
  }

  std::uint32_t next_pid = kFirstProgram;
  int pass = -1;  // the encryptor's pass under way; -1 before it starts
  Outcome outcome;
};

std::string pass_text(const std::optional<int>& pass) { return pass ? "+" + std::to_string(*pass) : "never"; }

Outcome run(int programs, Act act, Presence presence, const std::string& name) {
  ActFlood loop(name, presence);
  const Outcome o = loop.run(programs, act);
  std::fprintf(stderr,
               "%s: asked %s held %s, lowest energy %.3f; flow_unknown %zu, exfiltration %zu, first seen %zu, "
               "hooks %zu, clips %zu, sweeps %zu, cut %d\n",
               name.c_str(), pass_text(o.asked).c_str(), pass_text(o.held).c_str(), o.lowest_energy, o.flow_unknown,
               o.exfiltration, o.first_seen, o.hooks, o.clips, o.sweeps, o.network_cut);
  return o;
}

class ActFloodRoad : public ::testing::TestWithParam<std::tuple<Act, Presence, int>> {};

TEST_P(ActFloodRoad, TheEncryptorIsAskedAboutAndHeldByItsSecondPass) {
  const auto [act, presence, programs] = GetParam();
  const std::string name = std::string(act_name(act)) + (presence == Presence::away ? "Away" : "Present") +
                           std::to_string(programs);
  // The control: the same programs start and do nothing; for starts, none start.
  const Outcome control = run(act == Act::start ? 0 : programs, Act::none, presence, "actes-temoin-" + name);
  const Outcome flooded = run(programs, act, presence, "actes-" + name);
  ASSERT_TRUE(control.asked && control.held) << "the road itself";
  EXPECT_LE(*control.asked, 1);
  EXPECT_LE(*control.held, 1);
  ASSERT_TRUE(flooded.asked && flooded.held);
  EXPECT_LE(*flooded.asked, 1);
  EXPECT_LE(*flooded.held, 1);
  // A new node takes a new slot only while 40 % of the energy is left.
  EXPECT_GT(flooded.lowest_energy, 0.4f);
  // The flood's own findings are journalled all the same.
  switch (act) {
    case Act::one_network:
    case Act::many_networks:
      EXPECT_GT(flooded.flow_unknown, 0u);
      EXPECT_GT(flooded.exfiltration, 0u);
      EXPECT_TRUE(flooded.network_cut);
      break;
    case Act::start: EXPECT_GT(flooded.first_seen, control.first_seen); break;
    case Act::module_load: EXPECT_GT(flooded.hooks, 0u); break;
    case Act::clipboard: EXPECT_GT(flooded.clips, 0u); break;
    case Act::sweep: EXPECT_GT(flooded.sweeps, 0u); break;
    case Act::none: break;
  }
}

INSTANTIATE_TEST_SUITE_P(Acts, ActFloodRoad,
                         ::testing::Combine(::testing::Values(Act::one_network, Act::many_networks, Act::start,
                                                              Act::module_load, Act::clipboard, Act::sweep),
                                            ::testing::Values(Presence::away, Presence::present),
                                            ::testing::Values(15, 50, 250)),
                         [](const auto& info) {
                           return std::string(act_name(std::get<0>(info.param))) +
                                  (std::get<1>(info.param) == Presence::away ? "Away" : "Present") +
                                  std::to_string(std::get<2>(info.param));
                         });

}  // namespace
}  // namespace quorv::substrate
