#pragma once
// The perception pass's compact picture of a running process.
#include <cstdint>
#include <optional>
#include <string>

#include "organs/command_line.hpp"

namespace quorv::organs {

struct ProcessView {
  std::string name;                // as the system reports it, letter case kept
  std::optional<std::string> exe;  // absent when the system gives none or it is not valid text
  std::uint32_t has_parent = 0;
  std::uint32_t parent = 0;
  std::uint64_t memory = 0;  // resident bytes
  std::uint32_t pid = 0;
  float cpu = 0.0f;  // share of the whole machine, in percent
  CommandLineFlags flags;
  std::uint64_t created = 0;  // system time of the process's start, 100 ns; 0 when the row does not give it
  bool operator==(const ProcessView&) const = default;
};

// One row of the system's process table, as its reader delivers it.
struct ProcessTableEntry {
  std::string name;
  std::optional<std::string> exe;
  std::optional<std::uint32_t> parent;
  std::uint64_t memory = 0;
  std::uint32_t pid = 0;
  std::uint64_t created = 0;  // system time of the process's start, 100 ns: with the pid, the process itself
  float cpu_percent = 0.0f;   // of one logical processor, as the system reports a process's use
  std::optional<std::string> command_line;
};

// The system's process table, read one row at a time in its own order.
class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  virtual std::optional<ProcessTableEntry> next() = 0;
};

// A row of the table as a view, its command line's flags already read.
ProcessView process_view(ProcessTableEntry entry, std::uint32_t processor_count, const CommandLineFlags& flags);

// The next process of the table as a view; none at the end of the table.
std::optional<ProcessView> next_process_view(ProcessTable& table, std::uint32_t processor_count);

}  // namespace quorv::organs
