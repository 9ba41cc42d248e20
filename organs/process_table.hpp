#pragma once
// The system's process table, read once per round.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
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

// Drops the readings of processes not seen, once a walk has read the whole
// table; after a partial walk every reading stays.
void forget_ended_processes(ProcessCpuHistory& history, const std::set<std::uint32_t>& seen, bool whole_table);

// A snapshot of the running processes; `history` is brought up to date.
std::unique_ptr<ProcessTable> system_process_table(ProcessCpuHistory& history);

// The logical processors of the machine, at least 1.
std::uint32_t processor_count();

// Process names are the guard's own by file name, ignoring ASCII letter case.
bool is_own_program(const std::vector<std::string>& own_programs, std::string_view process_name);

}  // namespace quorv::organs
