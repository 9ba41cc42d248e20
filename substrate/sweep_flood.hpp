#pragma once
// Programs that sweep the user's documents, for the whole-loop tests: a flood
// of short-lived programs that each read 40 documents of their own, once or
// twice each, and what the loop came to meanwhile (the sweep questions asked,
// how many without hyp.rancon, the lowest energy, the node table's size).
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "substrate/ransom_road.hpp"

namespace quorv::substrate::testing {

inline constexpr std::uint32_t kFirstFloodPid = 10000;
inline constexpr int kFloodDocuments = 40;

struct SweepFloodLoop : RoadLoop {
  explicit SweepFloodLoop(const std::string& name) : RoadLoop(name) {
    system->rows.push_back(row(4, "System", std::nullopt));  // a table is never empty
  }

  void set_away(bool away) { system->local.idle_ms = away ? 10 * 60 * 1000 : 1000; }

  // One tick, after `drain` had its say on the mesh, noting the sweep
  // questions and their journal entries.
  void tick_once() {
    if (drain) drain(s.mesh);
    ticks(1);
    for (const Question& q : s.state.round.round_questions)
      if (q.reason == "ask.encryption_burst") asked.push_back(q.name);
    for (const RecentEvent& e : s.journal.recent_events)
      if (e.event.key == "event.encryption_burst" &&
          std::ranges::any_of(e.event.trace,
                              [](const canal::TraceStep& step) { return step.key == "trace.burst_unweighed"; }))
        ++unweighed;
    s.journal.recent_events.clear();
    lowest_energy = std::min(lowest_energy, s.mesh.energy_available / s.mesh.energy_capacity);
    largest_table = std::max(largest_table, s.mesh.nodes.size());
  }

  // The trace delivers what it is sent as fast as its channel takes it.
  void send(const organs::TraceEvent& record) {
    send_when_taken(record, [this] { tick_once(); });
  }

  void reading_passes() {
    until_next_reading([this] { tick_once(); });
  }

  // The programs of one reading: each starts and reads its documents `reads`
  // times; half end before the reading lists them, the others at the next one.
  void flood(int programs, int reads) {
    std::erase_if(system->rows,
                  [&](const organs::ProcessTableEntry& r) { return r.pid >= kFirstFloodPid && r.pid < next_pid; });
    for (int i = 0; i < programs; ++i) {
      const std::uint32_t pid = next_pid;
      next_pid += 4;  // pids never given again
      const std::uint32_t n = (pid - kFirstFloodPid) / 4;
      const std::string name = "p" + std::to_string(n) + ".exe";
      send(organs::ProcessStart{name, pid, 4});
      if (n % 2 == 0) system->rows.push_back(row(pid, name));
      for (int pass = 0; pass < reads; ++pass)
        for (int f = 0; f < kFloodDocuments; ++f)
          send(organs::FileEvent{
              "c:\\users\\u\\documents\\f" + std::to_string(f % 2) + "\\" + name + "-" + std::to_string(f) + ".docx",
              pid, false});
    }
  }

  bool held(std::uint32_t pid) { return platform.running[pid].suspended; }

  std::function<void(Mesh&)> drain;  // what keeps the mesh short of energy, if anything
  std::uint32_t next_pid = kFirstFloodPid;
  std::vector<std::string> asked;  // the program of each sweep question, in order
  std::size_t unweighed = 0;       // event.encryption_burst entries asked without hyp.rancon
  float lowest_energy = 1.0f;      // available, as a share of the capacity
  std::size_t largest_table = 0;   // the mesh's node slots
};

}  // namespace quorv::substrate::testing
