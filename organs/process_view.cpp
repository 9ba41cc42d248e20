/*
 * Turns raw rows of the process table into the compact view, pulling one row per call and reading
 * its command line's flags on the way.
 */
#include "organs/process_view.hpp"

#include <algorithm>

namespace quorv::organs {

ProcessView process_view(ProcessTableEntry entry, std::uint32_t processor_count, const CommandLineFlags& flags) {
  ProcessView view;
  view.name = std::move(entry.name);
  view.exe = std::move(entry.exe);
  view.has_parent = entry.parent ? 1 : 0;
  view.parent = entry.parent.value_or(0);
  view.memory = entry.memory;
  view.pid = entry.pid;
  // From a share of one processor to a share of the machine: 200 on 8 processors becomes 25. A
  // count of 0 is taken as 1.
  view.cpu = entry.cpu_percent / static_cast<float>(std::max<std::uint32_t>(processor_count, 1));
  view.flags = flags;
  view.created = entry.created;
  return view;
}

std::optional<ProcessView> next_process_view(ProcessTable& table, std::uint32_t processor_count) {
  std::optional<ProcessTableEntry> entry = table.next();
  if (!entry) return std::nullopt;
  // Read before the row is moved away below.
  const CommandLineFlags flags = entry->command_line ? command_line_flags_of(*entry->command_line) : CommandLineFlags{};
  return process_view(std::move(*entry), processor_count, flags);
}

}  // namespace quorv::organs
