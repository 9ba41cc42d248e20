#pragma once
// The system's process table, read once per round.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "organs/process_view.hpp"

namespace quorv::organs {

// Processor time each process had used at the previous reading, so a
// process's use can be told between two rounds.
struct ProcessCpuHistory {
  struct Reading {
    std::uint64_t process_time = 0;  // kernel + user, 100 ns
    std::uint64_t at = 0;            // system time, 100 ns
  };
  std::map<std::uint32_t, Reading> previous;
};

// A process's image path and command line, read by opening it the first time
// the census meets it: its pid with its creation time (a pid can be reused).
struct OpenedProcess {
  std::uint64_t created = 0;  // system time, 100 ns
  std::optional<std::string> exe;
  std::optional<std::string> command_line;
};

// A process's processor time and private memory as a census read them.
struct CensusCost {
  std::uint64_t cpu_time = 0;  // kernel + user, 100 ns
  std::uint64_t memory = 0;    // private bytes, as private_bytes() chooses them
};

// What one census keeps for the next.
struct ProcessCensusMemory {
  ProcessCpuHistory cpu;
  std::map<std::uint32_t, OpenedProcess> opened;
  std::map<std::uint32_t, CensusCost> costs;  // of the latest census only
  std::vector<std::byte> buffer;              // the system's process list, read into the same memory every time
};

// The private working set when the system counts it, else the private usage;
// a system that counts neither (Wine) leaves the whole working set.
std::uint64_t private_bytes(std::uint64_t private_working_set, std::uint64_t private_usage, std::uint64_t working_set);

// The identity of `pid`; `open` runs only when the pid is new or its creation
// time changed.
const OpenedProcess& process_identity(ProcessCensusMemory& memory, std::uint32_t pid, std::uint64_t created,
                                      const std::function<OpenedProcess()>& open);

// Drops what is kept of processes not seen, once a census has read the whole
// table; after a partial read everything stays.
void forget_ended_processes(ProcessCensusMemory& memory, const std::set<std::uint32_t>& seen, bool whole_table);

// The running processes as the system lists them; `memory` is brought up to
// date. None when the system refuses the list: that is no empty table.
std::unique_ptr<ProcessTable> system_process_table(ProcessCensusMemory& memory);

// The logical processors of the machine, at least 1.
std::uint32_t processor_count();

// Process names are the guard's own by file name, ignoring ASCII letter case.
bool is_own_program(const std::vector<std::string>& own_programs, std::string_view process_name);

// The browser the console shows its page in: Edge, by file name ignoring
// ASCII letter case.
bool is_console_browser(std::string_view process_name);

// Whether a browser's command line gives it the console's own profile folder
// (the last --user-data-dir of the line), as the console starts its window.
bool names_console_browser_profile(std::string_view command_line);

}  // namespace quorv::organs
