#pragma once
// What the perception pass keeps in the round's record: the countdowns that
// space its costly sections, the round's process facts and the trace records
// it has yet to judge.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "organs/presence.hpp"
#include "organs/process_clues.hpp"
#include "organs/process_facts.hpp"
#include "organs/process_view.hpp"
#include "substrate/state/clock_moves_told.hpp"
#include "substrate/state/clock_offsets.hpp"
#include "substrate/state/trace_intake.hpp"

namespace quorv::substrate {

// Start values as the sensors' start-up sets them; every section but the
// baseline check runs when its counter is 0 or 1 at its turn, then waits its
// period.
struct SectionCountdowns {
  std::uint32_t extensions = 4;      // period 600
  std::uint32_t peripherals = 15;    // period 20
  std::uint32_t interpreters = 12;   // period 20
  std::uint32_t persistence = 9;     // period 20, event logs with Run keys and tasks
  std::uint32_t firewall = 6;        // period 20
  std::uint32_t resolution = 2;      // period 120
  std::uint32_t devices_in_use = 1;  // period 4
  std::uint32_t baseline = 6;        // zero-based, period 240: rounds 7, 248, 489 ...
};

struct FirstSeenProgram {
  std::string name;
  std::uint32_t pid = 0;
};

struct SuspectProcess {
  std::string name;
  std::uint32_t pid = 0;
  organs::ProcessClueResult clues;
};

// The process that ran under a pid before the one the process table lists
// there, or before the table stopped listing the pid: its last trace records
// and clipboard reports may still come.
struct FormerProcess {
  std::string name;            // as the last reading that listed it gave it; empty when none did
  std::uint32_t readings = 0;  // readings since the last one that listed it
  // What a record without a time is taken as: the former's while the pid
  // names no process, or names its first process since, until a start
  // record of the pid comes.
  bool newcomer_listed = false;  // an earlier reading listed another process under the pid
  bool started = false;          // a start record without a time came for the pid
};

// Built by the set-up and the process watch; dropped at the end of the round.
struct RoundProcessFacts {
  std::vector<organs::ProcessView> views;
  std::map<std::uint32_t, std::string> names;
  std::map<std::uint32_t, std::string> executables;
  std::map<std::uint32_t, std::uint32_t> parents;
  std::set<std::uint32_t> system_programs;  // in a system folder and signed by Microsoft
  std::set<std::uint32_t> signed_processes;
  std::set<std::uint32_t> current;
  std::set<std::uint32_t> pids_given_again;  // running, but another process than last round's under that pid
  std::map<std::uint32_t, std::string> given_again_names;  // the name of the process a pid given again named before
  std::map<std::uint32_t, std::uint64_t> system_created;   // creation time of each listed process whose row gives it
  std::map<std::uint32_t, std::uint64_t> created;          // the same on the trace's clock, once the pass dated them
  std::optional<ClockSample> clocks;                       // both clocks, read once the table was, while a trace runs
  std::map<std::uint32_t, std::uint64_t> started_at;       // the time of the round's latest start record of each pid
  // The process each pid named before the one listed there, or before the
  // table stopped listing it, while its records may still come.
  std::map<std::uint32_t, FormerProcess> formers;
  std::vector<std::uint32_t> own;
  std::vector<FirstSeenProgram> first_seen;
  std::vector<SuspectProcess> suspects;
  std::uint64_t appearances = 0;
  std::uint64_t disappearances = 0;
  bool table_read = false;  // false: the process table could not be read this round
};

struct PerceptionFrame {
  SectionCountdowns countdowns;
  bool first_round = true;
  organs::PresenceRecord presence;
  RoundProcessFacts facts;
  organs::ProcessFactsMemory process_memory;  // what each running process's first sighting told
  // New processes the table listed before the system gave their name (a
  // process still starting): each is judged once its name is listed.
  std::set<std::uint32_t> unnamed_new;
  // The last round's formers, by pid.
  std::map<std::uint32_t, FormerProcess> formers;
  TraceIntake intake;
  ClockOffsets clock_offsets;
  ClockMovesTold clock_moves_told;
  std::uint32_t failed_sections = 0;  // bit n: section n has failed once and was journalled
};

}  // namespace quorv::substrate
