#pragma once
// What the perception pass derives from a process once, at its first sighting:
// its command line's flags and whether its file lies in a system folder. A
// process keeps its command line and its file for its whole life; the system
// reuses pids, so a pid is the same process only with the same creation time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "organs/command_line.hpp"
#include "organs/process_view.hpp"

namespace quorv::organs {

// The verified signer of the file a process started from. The file may have
// changed since the check the cache holds, so the signer is taken only from a
// reading of the file made once the process ran.
struct ProcessSigner {
  std::uint64_t met_in = 0;  // the publisher checks' round the process was met in; 0 until the set-up dates it
  bool checked = false;
  std::optional<std::string> signer;  // none: unsigned
};

struct ProcessFacts {
  CommandLineFlags flags;
  bool in_system_folder = false;  // system32, syswow64 or winsxs of the memory's Windows folder
  bool console_profile = false;   // an Edge given the console's own profile folder
  ProcessSigner publisher;
  // Its creation on the trace's clock: its own start record's time, else its
  // creation time carried over from the system clock by the first reading
  // that dated it; 0 until then.
  std::uint64_t began = 0;
  bool began_at_start = false;  // told by its own start record
};

// The facts of the processes the latest table readings listed.
struct ProcessFactsMemory {
  struct Remembered {
    std::uint64_t created = 0;
    std::uint64_t listed_in = 0;  // the latest reading that listed the process
    bool identified = false;      // read from a row with the process's name and creation time
    std::string name;             // the name that row gave
    ProcessFacts facts;
  };
  std::unordered_map<std::uint32_t, Remembered> by_pid;
  std::string windows_folder;
  std::uint64_t reading = 0;
};

// Starts a reading of the process table; facts told against another Windows
// folder are dropped.
void start_table_reading(ProcessFactsMemory& memory, std::string_view windows_folder);

// The facts of a row of the table being read: those remembered for its pid and
// creation time, else read from the row now.
ProcessFacts& remembered_facts(ProcessFactsMemory& memory, const ProcessTableEntry& entry);

// A row with its name and creation time: it tells which process its pid names.
bool names_its_process(const ProcessTableEntry& entry);

// Whether the row is another process than the one the memory holds under its
// pid: the system gave the pid again since it was last read.
bool pid_given_again(const ProcessFactsMemory& memory, const ProcessTableEntry& entry);

// The facts remembered for `pid`; none for a pid never met.
const ProcessFacts* facts_of_pid(const ProcessFactsMemory& memory, std::uint32_t pid);

// The creation time of the process the readings found under `pid`; 0 when
// none was listed with it (a pid never met, or a process seen only while it
// started).
std::uint64_t identified_creation(const ProcessFactsMemory& memory, std::uint32_t pid);

// The name of that process; empty when none was listed with it.
std::string identified_name(const ProcessFactsMemory& memory, std::uint32_t pid);

// Ends the reading: once the whole table was read, the processes it did not
// list are forgotten; after a failed read everything stays.
void end_table_reading(ProcessFactsMemory& memory, bool whole_table);

}  // namespace quorv::organs
