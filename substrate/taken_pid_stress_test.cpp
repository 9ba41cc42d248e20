// Eight pids given again and again, every third reading one of them, to
// programs that alternate between harmful (a sweep, a decoy touch, a
// connection a reading) and innocent; the trace delivers its records one to
// two seconds late, in batches, as its flush does; the user presses the distress shortcut
// every third reading. Stamped with their times, no act is journalled under an
// innocent's name and no innocent program is held, tagged or frozen, while
// the harmful ones are.
#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "substrate/ransom_road.hpp"

namespace quorv::substrate {
namespace {

constexpr std::uint32_t kPids = 8;
constexpr std::uint32_t kFirstPid = 6000;
constexpr std::uint64_t kReadingTime = 5'000'000;  // half a second, in 100 ns

struct Occupant {
  std::string name;
  std::uint64_t created = 0;
  bool harmful = false;
  std::uint32_t kind = 0;     // a harmful one's: 0 sweeps, 1 touches decoys, 2 connects
  std::uint32_t network = 0;  // the third byte of the network it connects to
  std::uint32_t acts = 0;
};

struct Figures {
  std::uint32_t acts = 0;                   // acts done by harmful programs, one a reading
  std::set<std::string> named;              // harmful programs journalled by their names
  std::uint32_t under_an_innocent = 0;      // journalled findings naming an innocent program
  std::set<std::string> innocents_accused;  // held, suspended, frozen or tagged
  std::set<std::string> harmful_accused;
};

struct Stress : testing::RoadLoop {
  explicit Stress(bool stamped) : RoadLoop(stamped ? "pid-stress-date" : "pid-stress"), stamped(stamped) {
    system->rows.push_back(row(4, "System", std::nullopt));
  }

  std::uint32_t pid_of(std::uint32_t slot) const { return kFirstPid + 4 * slot; }

  // The program that takes the slot's pid now.
  void take(std::uint32_t slot) {
    const std::uint32_t pid = pid_of(slot);
    std::erase_if(system->rows, [&](const organs::ProcessTableEntry& r) { return r.pid == pid; });
    // Each pid's programs alternate, and half the pids start with a harmful one.
    const bool harmful = (taken[slot]++ + slot) % 2 == 0;
    Occupant occupant{(harmful ? "mal" : "sain") + std::to_string(generation) + ".exe", now, harmful,
                      (generation / 2) % 3, generation % 256};
    ++generation;
    organs::ProcessTableEntry entry = row(pid, occupant.name);
    entry.created = occupant.created;
    system->rows.push_back(entry);
    platform.running[pid] = {.image = *entry.exe, .created = occupant.created};
    (harmful ? harmful_names : innocent_names).insert(occupant.name);
    occupants[pid] = occupant;
  }

  // A harmful program's act of this reading, held back for the next flush:
  // each sweeps documents, touches decoys or connects to a network of its own.
  void act(std::uint32_t pid, Occupant& o) {
    const std::uint64_t time = stamped ? now : 0;
    const std::string n = std::to_string(o.acts++);
    switch (o.kind) {
      case 0:
        for (int i = 0; i < 40; ++i) {
          const std::string doc = "c:\\users\\u\\documents\\d" + std::to_string(i % 3) + "\\" + o.name + "-" + n + "-" +
                                  std::to_string(i) + ".docx";
          held_back.push_back(organs::FileEvent{doc, pid, false, time});
          held_back.push_back(organs::FileEvent{doc + ".locked", pid, true, time});
        }
        break;
      case 1:
        held_back.push_back(organs::WatchedFileTouched{pid, 0, time});
        held_back.push_back(organs::WatchedFileTouched{pid, 2, time});
        break;
      case 2:
        held_back.push_back(organs::Connection{pid, 4444, {198, 51, static_cast<std::uint8_t>(o.network)}, time});
        break;
    }
    ++figures.acts;
  }

  // The trace's flush, once a second: it delivers what was done before the
  // last flush, a second or more after the act.
  void flush() {
    for (const organs::TraceEvent& record : in_buffers) ASSERT_TRUE(trace->try_send(record));
    in_buffers = std::exchange(held_back, {});
  }

  // What landed on each pid's program and what the journal named, tick by tick.
  void look() {
    for (const RecentEvent& e : s.journal.recent_events) {
      if (e.event.key != "event.burst_spread_only" && e.event.key != "event.encryption_burst" &&
          e.event.key != "event.decoy_selective" && e.event.key != "event.flow_unknown")
        continue;
      const std::string program = e.event.detail.substr(0, e.event.detail.find(' '));
      if (innocent_names.contains(program)) ++figures.under_an_innocent;
      if (harmful_names.contains(program)) figures.named.insert(program);
    }
    s.journal.recent_events.clear();
    // An accusation names the program it lands on: a tag, a hold or a
    // freeze under the pid with the occupant's name, or its suspension.
    for (auto& [pid, o] : occupants) {
      const auto tag = s.state.tables.soupcons.find(pid);
      const auto frozen = s.state.frozen.programs.find(pid);
      const bool accused =
          platform.running[pid].suspended || (tag != s.state.tables.soupcons.end() && tag->second.name == o.name) ||
          (frozen != s.state.frozen.programs.end() && frozen->second == o.name) ||
          std::ranges::any_of(s.state.holding.holds, [&](const auto& h) { return h.pid == pid && h.name == o.name; });
      if (accused) (o.harmful ? figures.harmful_accused : figures.innocents_accused).insert(o.name);
    }
  }

  void reading_passes() {
    const std::uint64_t until = reading() + 1;
    for (int tick = 0; reading() < until; ++tick) {
      ASSERT_LT(tick, 100000) << "the perception pass stopped";
      ticks(1);
      look();
    }
    now += kReadingTime;
  }

  void run(std::uint32_t readings) {
    for (std::uint32_t slot = 0; slot < kPids; ++slot) take(slot);
    reading_passes();
    for (std::uint32_t r = 1; r <= readings; ++r) {
      if (r % 3 == 0) take((r / 3) % kPids);
      for (auto& [pid, o] : occupants)
        if (o.harmful) act(pid, o);
      if (r % 2 == 0) flush();                    // the trace's flush, once a second
      if (r % 3 == 1) shared.request_distress();  // taken unless within the last press's cooldown
      reading_passes();
    }
    flush();
    flush();
    for (int r = 0; r < 4; ++r) reading_passes();
  }

  bool stamped;
  std::uint64_t now = 1'000'000'000;
  std::uint32_t generation = 0;
  std::map<std::uint32_t, std::uint32_t> taken;  // programs each slot's pid had
  std::map<std::uint32_t, Occupant> occupants;
  std::set<std::string> innocent_names;
  std::set<std::string> harmful_names;
  std::vector<organs::TraceEvent> held_back;   // done since the last flush
  std::vector<organs::TraceEvent> in_buffers;  // done before it, delivered at the next
  Figures figures;
};

void PrintTo(const Figures& f, std::ostream* out) {
  *out << f.acts << " harmful acts; " << f.named.size() << " harmful programs journalled by their names; "
       << f.under_an_innocent << " findings journalled under an innocent's name; " << f.innocents_accused.size()
       << " innocent programs accused, " << f.harmful_accused.size() << " harmful ones";
}

TEST(TakenPidStress, StampedRecordsLandOnNoInnocentWhateverThePidsChurn) {
  Stress stress(true);
  stress.run(240);
  const Figures& f = stress.figures;
  std::cout << "stamped records (" << stress.harmful_names.size() << " harmful programs, "
            << stress.innocent_names.size() << " innocent): " << ::testing::PrintToString(f) << "\n";
  EXPECT_EQ(f.under_an_innocent, 0u);
  EXPECT_EQ(f.innocents_accused, std::set<std::string>{});
  // Every harmful program is judged by its name, and most are accused while
  // they run.
  EXPECT_EQ(f.named, stress.harmful_names);
  EXPECT_GT(f.harmful_accused.size(), stress.harmful_names.size() / 2);
}

// The same churn with records that carry no time: judged by the order of the
// readings, as a trace without times must be. Its figures are printed beside
// the stamped run's.
TEST(TakenPidStress, RecordsWithoutATimeAreStillJudged) {
  Stress stress(false);
  stress.run(240);
  const Figures& f = stress.figures;
  std::cout << "records without a time (" << stress.harmful_names.size() << " harmful programs, "
            << stress.innocent_names.size() << " innocent): " << ::testing::PrintToString(f) << "\n";
  EXPECT_GT(f.named.size() + f.under_an_innocent, stress.harmful_names.size() / 2);
}

}  // namespace
}  // namespace quorv::substrate
